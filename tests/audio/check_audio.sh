#!/bin/bash
# check_audio.sh AUDIO_RUN KOB003 OUTDIR
#
# The real audio path: a private PulseAudio server with one null sink, kob003 playing into it
# through each of its sound drivers in turn (device 0, which takes the first that opens, then
# SDL and OpenAL by number), the sink's monitor recorded while the main menu shows. Each
# recording must hold sound at 44100 Hz in two channels that differ, and the screen must have
# stayed exactly the menu. Exits 77 (skipped) only when no server can be started.
set -u
audio_run=$1 kob003=$2 outdir=$3
warmup=2 seconds=3 min_rms=0.01

for tool in pulseaudio pactl parec sox soxi; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

# Under the sanitizers, leaks inside the sound libraries are theirs (see lsan.supp).
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kob003-audio-XXXXXX")
mkdir -p "$tmp/home" "$tmp/run" "$outdir"
chmod 700 "$tmp/run"
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run PULSE_SERVER=unix:$tmp/run/native
unset DISPLAY DBUS_SESSION_BUS_ADDRESS

# A user-mode server of our own (also as root), with nothing but the sink and its socket.
pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --log-target=stderr \
  -L "module-null-sink sink_name=kob rate=44100 channels=2" \
  -L "module-native-protocol-unix socket=$tmp/run/native auth-anonymous=1" \
  2>"$tmp/server.log" &
server=$!
stop_server() {
  kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$tmp"
}
trap stop_server EXIT

for _ in $(seq 50); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.2
done
if ! pactl info >/dev/null 2>&1; then
  echo "SKIP: no PulseAudio server could be started here:"
  cat "$tmp/server.log"
  exit 77
fi

fail=0
bad() { echo "FAIL $1"; fail=1; }
above() { awk -v v="$1" -v min="$2" 'BEGIN { exit !(v >= min) }'; }
rms() { sox "$1" -n "${@:2}" stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'; }

# name, driver the report must name, arguments
cases=("device0 SDL" "sdl SDL /d 1" "openal OpenAL /d 2")
for c in "${cases[@]}"; do
  read -r name driver args <<<"$c"
  wav=$outdir/$name.wav
  rm -f "$wav"
  # The stream's format as the server got it, then the recording.
  record="pactl list sink-inputs >'$outdir/$name.inputs' &&
          timeout $seconds parec -d kob.monitor --rate=44100 --channels=2 --format=s16le \
            --file-format=wav '$wav'; [ -s '$wav' ]"
  # shellcheck disable=SC2086
  if ! (cd "$(dirname "$kob003")" && "$audio_run" "$driver" "$record" "$warmup" -- "$kob003" $args); then
    bad "$name: the run did not hold (see above)"
    continue
  fi
  format=$(sed -n 's/.*Sample Specification: //p' "$outdir/$name.inputs" | head -1)
  [ "$(soxi -r "$wav")" = 44100 ] && [ "$(soxi -c "$wav")" = 2 ] || bad "$name: not 44100 Hz stereo"
  left=$(rms "$wav" remix 1) right=$(rms "$wav" remix 2) side=$(rms "$wav" remix 1,2v-1)
  echo "$name: $driver stream [$format], RMS left $left right $right, left minus right $side"
  case "$format" in *"2ch 44100Hz"*) ;; *) bad "$name: the stream is [$format], not 2ch 44100Hz" ;; esac
  above "$left" $min_rms && above "$right" $min_rms || bad "$name: the recording is silent"
  above "$side" 0.001 || bad "$name: both channels are the same: not stereo"
done
exit $fail
