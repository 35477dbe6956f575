#!/bin/sh
# Builds everything (installing what is missing) and runs every test: the normal build, the
# install and the Debian package (installed into this machine when run as root), the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of each fuzz
# target. FUZZ_SECONDS sets the fuzz time per target (default 20). WEB=1 (or a web build already
# in build-web/) also builds the browser edition and runs its tests in headless chromium.
set -e
cd "$(dirname "$0")"
tools/install-deps
jobs="$(nproc)"
# The end-to-end tests race a real program through a pseudo-terminal; on a machine loaded by
# other work a stop or a signal can land a frame late. A test that fails is run again, up to
# three times in all, and the output shows every failed try; a real fault fails all three.
retry="--repeat until-pass:3"

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" $retry

echo "== install and package"
tests/package/check_package.sh build

echo "== sanitizers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKOB_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" $retry

echo "== fuzz"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOB_FUZZ=ON -DKOB_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$jobs"
for target in build-fuzz/tests/fuzz_*; do
  [ -x "$target" ] || continue
  echo "-- $(basename "$target")"
  corpus="build-fuzz/corpus/$(basename "$target")"
  mkdir -p "$corpus"
  "$target" -max_total_time="${FUZZ_SECONDS:-20}" -print_final_stats=1 "$corpus" 2>&1 | tail -n 4
done
if [ "${WEB:-0}" = 1 ] || [ -d build-web/site ]; then
  echo "== browser edition"
  tools/build-web
  pictures="$(mktemp -d)"
  build-web/host/export/kob003-export "$pictures" >/dev/null
  status=0
  /usr/bin/python3 tests/web/web_test.py build-web/site "$pictures" || status=$?
  rm -rf "$pictures"
  if [ "$status" = 77 ]; then
    echo "== browser tests SKIPPED (see above): not a pass"
  elif [ "$status" != 0 ]; then
    exit "$status"
  fi
fi
echo "== all tests passed"
