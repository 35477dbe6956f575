#!/bin/bash
# song_figures.sh SOURCE_DIR OUTDIR SONG.s3m...
# Renders each song once through libopenmpt (44.1 kHz, 16-bit stereo, one pass
# up to the loop) into OUTDIR/<song>-openmpt.wav and prints its figures:
#   length   seconds before the song starts over
#   dc L/R   mean of each channel, fraction of full scale
#   corr     correlation of left and right (1 is mono)
#   mid      share of the energy between 250 Hz and 2 kHz
#   high     share of the energy above 2 kHz
#   peak     highest sample, fraction of full scale
#   unused   tracks of SOURCE_DIR/<song>.song that no pattern in the order plays
# Then checks them against the targets below; exit status 1 when one is missed.
set -u
sources=$1 outdir=$2; shift 2
min_length=120 max_dc=0.005 max_corr=0.85 min_mid=0.30 min_high=0.05 max_peak=0.99
fail=0

bad() { echo "FAIL $1"; fail=1; }
check() { awk -v v="$1" "BEGIN { exit !(v $2) }"; }

# "stats" column for one figure: stat_of WAV ROW COLUMN [EFFECT...]
stat_of() {
  local wav=$1 row=$2 column=$3; shift 3
  sox "$wav" -n "$@" stats 2>&1 | awk -v row="$row" -v col="$column" '
    index($0, row) == 1 { n = split(substr($0, length(row) + 1), f, " "); print f[col] }'
}

# Variance of one mix of the channels, from its RMS level and DC offset.
variance() {
  local wav=$1 mix=$2 rms dc
  rms=$(stat_of "$wav" "RMS lev dB" 1 remix -m "$mix")
  dc=$(stat_of "$wav" "DC offset" 1 remix -m "$mix")
  awk -v r="$rms" -v d="$dc" 'BEGIN { printf "%.9g", 10 ^ (r / 10) - d * d }'
}

# corr = cov(L, R) / sqrt(var L var R), with cov = var((L+R)/2) - var((L-R)/2).
correlation() {
  local wav=$1 left right sum diff
  left=$(variance "$wav" 1) right=$(variance "$wav" 2)
  sum=$(variance "$wav" 1v0.5,2v0.5) diff=$(variance "$wav" 1v0.5,2v-0.5)
  awk -v l="$left" -v r="$right" -v s="$sum" -v d="$diff" \
    'BEGIN { printf "%.3f", (l * r > 0) ? (s - d) / sqrt(l * r) : 1 }'
}

# Share of the energy that passes one filter.
energy_share() {
  local wav=$1 all band; shift
  all=$(stat_of "$wav" "RMS lev dB" 1)
  band=$(stat_of "$wav" "RMS lev dB" 1 "$@")
  awk -v a="$all" -v b="$band" 'BEGIN { printf "%.3f", 10 ^ ((b - a) / 10) }'
}

# Tracks defined in a song source that no pattern named in the order list plays.
unused_tracks() {
  awk '
    { sub(/;.*/, ""); if ($1 ~ /^#/) next }
    NF == 0 { next }
    $1 ~ /^(title|speed|tempo|global|channel|instrument|track|pattern|order)$/ { block = "" }
    $1 == "track"   { defined[$2] = 1; next }
    $1 == "pattern" { block = $2; next }
    $1 == "order"   { for (i = 2; i <= NF; ++i) ordered[$i] = 1; next }
    block != ""     { plays[block, $2] = 1 }
    END {
      for (key in plays) { split(key, k, SUBSEP); if (k[1] in ordered) used[k[2]] = 1 }
      for (t in defined) if (!(t in used)) { ++n; list = list " " t }
      print n + 0 list
    }' "$1"
}

printf '%-10s %7s %9s %9s %6s %6s %6s %6s  %s\n' song length "dc L" "dc R" corr mid high peak unused
for song in "$@"; do
  name=$(basename "$song" .s3m)
  wav=$outdir/$name-openmpt.wav
  openmpt123 --batch -q --force --no-float --samplerate 44100 -o "$wav" "$song" >/dev/null 2>&1
  length=$(soxi -D "$wav" 2>/dev/null) || { bad "$name: libopenmpt did not render it"; continue; }
  dc_left=$(stat_of "$wav" "DC offset" 2) dc_right=$(stat_of "$wav" "DC offset" 3)
  low=$(stat_of "$wav" "Min level" 1) high_level=$(stat_of "$wav" "Max level" 1)
  peak=$(awk -v a="$low" -v b="$high_level" 'BEGIN { a = a < 0 ? -a : a; printf "%.3f", (a > b ? a : b) }')
  corr=$(correlation "$wav")
  mid=$(energy_share "$wav" sinc 250-2000)
  high=$(energy_share "$wav" sinc 2000)
  unused=$(unused_tracks "$sources/$name.song")
  printf '%-10s %7.1f %9.5f %9.5f %6s %6s %6s %6s  %s\n' "$name" "$length" "$dc_left" "$dc_right" \
    "$corr" "$mid" "$high" "$peak" "$unused"
  check "$length" ">= $min_length" || bad "$name: $length s before the loop, under $min_length"
  for dc in "$dc_left" "$dc_right"; do
    check "$dc" "<= $max_dc && $dc >= -$max_dc" || bad "$name: channel mean $dc is off the zero line"
  done
  check "$corr" "<= $max_corr" || bad "$name: left and right correlate at $corr"
  check "$mid" ">= $min_mid" || bad "$name: $mid of the energy lies between 250 Hz and 2 kHz"
  check "$high" ">= $min_high" || bad "$name: $high of the energy lies above 2 kHz"
  check "$peak" "<= $max_peak" || bad "$name: peak $peak"
  [ "$unused" = 0 ] || bad "$name: tracks no pattern in the order plays:${unused#* }"
done
exit $fail
