#!/bin/sh
# Builds the issue (installing what is missing) and starts it.
set -e
cd "$(dirname "$0")"
tools/install-deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
cd build && exec ./kob003 "$@"
