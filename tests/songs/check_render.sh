#!/bin/bash
# check_render.sh MMRENDER OUTDIR SONG.s3m...
# Renders every song through libmikmod's mixer (44100 Hz, 16-bit stereo) into
# OUTDIR/<song>.wav and checks the audio: loud enough, never silent for a
# second, clipping at most a few samples, each channel centred on the zero line
# (an offset thumps at every note start and stop); and no two songs render the
# same.
set -u
mmrender=$1 outdir=$2; shift 2
max_clipped=8 max_quiet=1.0 min_rms=0.03 max_dc=0.005
fail=0 wavs=()

bad() { echo "FAIL $1"; fail=1; }
check() { awk -v v="$1" "BEGIN { exit !(v $2) }"; }

for song in "$@"; do
  name=$(basename "$song" .s3m)
  wav=$outdir/$name.wav
  out=$("$mmrender" "$song" "$wav" 2>&1) || { bad "$name: $out"; continue; }
  echo "$name: $(paste -sd ' ' - <<<"$out")"
  value() { sed -n "s/.*$1=\([-0-9.]*\).*/\1/p" <<<"$out"; }
  check "$(value rms)" ">= $min_rms" || bad "$name: RMS $(value rms) is too quiet"
  check "$(value peak)" "< 1" || bad "$name: peak $(value peak) reaches full scale"
  check "$(value clipped)" "<= $max_clipped" || bad "$name: $(value clipped) samples clip"
  check "$(value longest_quiet)" "< $max_quiet" || bad "$name: silent for $(value longest_quiet) s"
  for side in left right; do
    dc=$(value dc_$side)
    check "$dc" "<= $max_dc && $dc >= -$max_dc" || bad "$name: the $side channel sits $dc off the zero line"
  done
  wavs+=("$wav")
done
for ((i = 0; i < ${#wavs[@]}; ++i)); do
  for ((j = i + 1; j < ${#wavs[@]}; ++j)); do
    cmp -s "${wavs[i]}" "${wavs[j]}" && bad "${wavs[i]} and ${wavs[j]} are the same"
  done
done
exit $fail
