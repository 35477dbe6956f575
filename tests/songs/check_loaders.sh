#!/bin/bash
# check_loaders.sh MMRENDER SONG.s3m...
# Loads every song in three independent players (libxmp, libopenmpt and
# libmikmod) and checks that each loads it cleanly, as an ST3.20 module with
# at least 6 channels and 6 patterns, lasting at least two minutes.
# (The players' command-line tools exit 0 even when loading fails, so their
# output is parsed instead.)
set -u
mmrender=$1; shift
min_seconds=120 min_channels=6 min_patterns=6
fail=0

bad() { echo "FAIL $1"; fail=1; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }
warnings() { grep -iE 'warn|error|unrecogni|unsupported|fail' <<<"$1"; }

check_xmp() {
  local f=$1 out name channels seconds
  out=$(xmp --load-only "$f" 2>&1)
  name=$(basename "$f")
  grep -q '^Module type  : Scream Tracker 3.20 S3M' <<<"$out" || { bad "libxmp: $name did not load as ST3.20"; echo "$out"; return; }
  warnings "$out" && bad "libxmp: $name: loader messages"
  channels=$(sed -n 's/^Channels     : \([0-9]*\).*/\1/p' <<<"$out")
  seconds=$(sed -n 's/^Duration     : \([0-9]*\)min\([0-9]*\)s.*/\1 \2/p' <<<"$out" | awk '{ print $1 * 60 + $2 }')
  echo "libxmp     $name: $(grep -E '^(Module type|Channels|Patterns|Duration)' <<<"$out" | tr -s ' ' | paste -sd ';' -)"
  at_least "${channels:-0}" $min_channels || bad "libxmp: $name has ${channels:-no} channels"
  at_least "${seconds:-0}" $min_seconds || bad "libxmp: $name lasts ${seconds:-?} s"
}

check_openmpt() {
  local f=$1 out name channels patterns seconds
  out=$(openmpt123 --info "$f" 2>&1 | sed -n '/^Filename/,$p')
  name=$(basename "$f")
  grep -q '^Type\.*: s3m' <<<"$out" || { bad "libopenmpt: $name did not load as S3M"; echo "$out"; return; }
  grep -q '^Tracker\.*: Scream Tracker 3.20' <<<"$out" || bad "libopenmpt: $name is not taken for ST3.20"
  warnings "$out" && bad "libopenmpt: $name: loader messages"
  channels=$(sed -n 's/^Channels\.*: \([0-9]*\)/\1/p' <<<"$out")
  patterns=$(sed -n 's/^Patterns\.*: \([0-9]*\)/\1/p' <<<"$out")
  seconds=$(sed -n 's/^Duration\.*: \([0-9]*\):\([0-9.]*\)/\1 \2/p' <<<"$out" | awk '{ print $1 * 60 + $2 }')
  echo "libopenmpt $name: $(grep -E '^(Tracker|Duration|Channels|Orders|Patterns|Samples)' <<<"$out" | tr -s '.' | paste -sd ';' -)"
  at_least "${channels:-0}" $min_channels || bad "libopenmpt: $name has ${channels:-no} channels"
  at_least "${patterns:-0}" $min_patterns || bad "libopenmpt: $name has ${patterns:-no} patterns"
  at_least "${seconds:-0}" $min_seconds || bad "libopenmpt: $name lasts ${seconds:-?} s"
}

check_mikmod() {
  local f=$1 out name value
  name=$(basename "$f")
  out=$("$mmrender" "$f" 2>&1) || { bad "libmikmod: $name: $out"; return; }
  echo "libmikmod  $name: $out"
  [ "$(wc -l <<<"$out")" -eq 1 ] || bad "libmikmod: $name: loader messages"
  value() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$out"; }
  at_least "$(value channels)" $min_channels || bad "libmikmod: $name has $(value channels) channels"
  at_least "$(value patterns)" $min_patterns || bad "libmikmod: $name has $(value patterns) patterns"
  at_least "$(value seconds)" $min_seconds || bad "libmikmod: $name lasts $(value seconds) s"
}

for song in "$@"; do
  [ -f "$song" ] || { bad "$song is missing"; continue; }
  check_xmp "$song"
  check_openmpt "$song"
  check_mikmod "$song"
done
exit $fail
