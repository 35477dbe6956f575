#!/bin/bash
# song_figures.sh MMRENDER SOURCE_DIR OUTDIR SONG.s3m...
# Renders each song once through libopenmpt (44.1 kHz, 16-bit stereo, one pass
# up to the loop) into OUTDIR/<song>-openmpt.wav and prints its figures:
#   length   seconds before the song starts over
#   dc L/R   mean of each channel, fraction of full scale
#   corr     correlation of left and right (1 is mono)
#   mid      share of the energy between 250 Hz and 2 kHz
#   high     share of the energy above 2 kHz
#   peak     highest sample, fraction of full scale
#   unused   tracks of SOURCE_DIR/<song>.song that no pattern in the order plays
# and a second table from the score (song_score.awk) and the same render:
#   depth    dB between the loudest and the quietest order, leaving out the two
#            opening orders and the last (an intro or outro is not a breakdown)
#   loudest, quietest   the patterns of those orders
#   leap     the widest step between neighbouring notes of any tonal track, in
#            semitones, with that track; steps the source marks as meant are left out
#   transp   seconds of orders that replay an earlier order transposed, and their share
# and the RMS of every order in dB. A song with an "acid" channel and patterns
# named acid* has its acid section checked too (seconds, and the rise of that
# channel's spectral centroid from the section's first order to its last, from
# MMRENDER playing the channel alone).
# Then checks them against the targets below; exit status 1 when one is missed.
set -u
mmrender=$1 sources=$2 outdir=$3; shift 3
min_length=120 max_dc=0.005 max_corr=0.85 min_mid=0.30 min_high=0.05 max_peak=0.99
min_depth=6 max_leap=12 max_transposed=0.10 min_acid_seconds=30 min_acid_rise=2
fail=0 wavs=() names=() songs=()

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

# RMS level of a stretch of the mix, dB of full scale.
rms_of() {
  stat_of "$1" "RMS lev dB" 1 trim "$2" "$3" remix -m 1v0.5,2v0.5
}

# Spectral centroid of a stretch in Hz, from the energy in ten octave bands
# (31 Hz to 16 kHz) weighted by each band's centre.
centroid() {
  local wav=$1 start=$2 length=$3 centre level sums=""
  for centre in 31.25 62.5 125 250 500 1000 2000 4000 8000 16000; do
    level=$(stat_of "$wav" "RMS lev dB" 1 trim "$start" "$length" remix -m 1v0.5,2v0.5 \
      sinc "$(awk -v c=$centre 'BEGIN { printf "%.1f-%.1f", c / sqrt(2), c * sqrt(2) }')")
    sums="$sums $centre $level"
  done
  awk -v s="$sums" 'BEGIN {
    n = split(s, f, " ")
    for (i = 1; i < n; i += 2) if (f[i + 1] != "-inf") { e = 10 ^ (f[i + 1] / 10); w += e * f[i]; t += e }
    printf "%.0f", (t > 0) ? w / t : 0 }'
}

# Second table: RMS per order, the breakdown's depth, leaps, transposed replays,
# and the acid section.
score_figures() {
  local name=$1 wav=$2 source=$3 score levels="" depth_line leap_line transp_line
  score=$(awk -f "$(dirname "$0")/song_score.awk" "$source")
  grep -q '^error' <<<"$score" && { bad "$name: the score sets speed or tempo mid-song"; return; }
  local count=0 index pattern start seconds level
  while read -r _ index pattern start seconds; do
    level=$(rms_of "$wav" "$start" "$seconds")
    levels="$levels $index $pattern $level $start $seconds"
    count=$((count + 1))
  done < <(grep '^order' <<<"$score")
  depth_line=$(awk -v s="$levels" -v n=$count 'BEGIN {
    split(s, f, " "); hi = -999; lo = 999
    for (o = 0; o < n; ++o) {
      p = f[o * 5 + 2]; v = f[o * 5 + 3]
      if (o < 2 || o == n - 1) continue
      if (v > hi) { hi = v; loud = p }
      if (v < lo) { lo = v; quiet = p }
    }
    printf "%.1f %s %s", hi - lo, loud, quiet }')
  leap_line=$(grep '^leap' <<<"$score" | sort -k3,3nr -k2,2 | head -1 | awk '{ printf "%d %s", $3, $2 }')
  transp_line=$(grep '^transposed' <<<"$score" | awk -v s="$levels" -v n=$count 'BEGIN {
      split(s, f, " "); for (o = 0; o < n; ++o) { len[o] = f[o * 5 + 5]; total += len[o] } }
    { t += len[$2] }
    END { printf "%.1f %.2f", t, (total > 0) ? t / total : 0 }')
  printf '%-10s %6s %-12s %-12s %4s %-16s %6s %5s\n' "$name" $depth_line $leap_line $transp_line
  echo "  rms/order dB:$(awk -v s="$levels" 'BEGIN { n = split(s, f, " "); for (i = 1; i < n; i += 5) printf " %s", f[i + 2] }')"
  read -r depth _ _ <<<"$depth_line"
  check "$depth" ">= $min_depth" || bad "$name: the quietest order is only $depth dB below the loudest"
  while read -r _ track semitones from to row; do
    bad "$name: $track leaps $semitones semitones ($from to $to at row $row); mark it if it is meant"
  done < <(grep '^leap' <<<"$score" | awk -v m=$max_leap '$3 > m')
  read -r _ share <<<"$transp_line"
  check "$share" "<= $max_transposed" || bad "$name: $share of it replays an earlier passage transposed"
  acid_figures "$name" "$source" "$score" "$levels"
}

acid_figures() {
  local name=$1 source=$2 score=$3 levels=$4 channel section first last solo rise
  channel=$(awk '$1 == "channel" { if ($2 == "acid") print n; ++n }' "$source")
  section=$(grep '^order [0-9]* acid' <<<"$score")
  [ -n "$channel" ] && [ -n "$section" ] || return 0
  solo=$outdir/$name-acid.wav
  "$mmrender" "$song" "$solo" "$channel" >/dev/null || { bad "$name: mmrender could not play the acid channel"; return; }
  read -r _ _ _ start _ <<<"$(head -1 <<<"$section")"
  read -r _ _ _ last_start last_seconds <<<"$(tail -1 <<<"$section")"
  seconds=$(awk -v a="$start" -v b="$last_start" -v c="$last_seconds" 'BEGIN { printf "%.1f", b + c - a }')
  first=$(centroid "$solo" "$start" 4) last=$(centroid "$solo" "$(awk -v b="$last_start" -v c="$last_seconds" 'BEGIN { print b + c - 4 }')" 4)
  rise=$(awk -v a="$first" -v b="$last" 'BEGIN { printf "%.2f", (a > 0) ? b / a : 0 }')
  echo "  acid: $seconds s, centroid of the acid channel $first Hz to $last Hz (x$rise)"
  check "$seconds" ">= $min_acid_seconds" || bad "$name: the acid section lasts $seconds s"
  check "$rise" ">= $min_acid_rise" || bad "$name: the acid filter only moves the centroid x$rise"
}

printf '%-10s %7s %9s %9s %6s %6s %6s %6s  %s\n' song length "dc L" "dc R" corr mid high peak unused
for song in "$@"; do
  name=$(basename "$song" .s3m)
  wav=$outdir/$name-openmpt.wav
  # Stop at the song's end rather than fading out, so the render ends as the program's loop
  # does and the seam's level can be read.
  openmpt123 --batch -q --force --no-float --samplerate 44100 --ctl play.at_end=stop \
    -o "$wav" "$song" >/dev/null 2>&1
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
  wavs+=("$wav") names+=("$name") songs+=("$song")
done
echo
printf '%-10s %6s %-12s %-12s %4s %-16s %6s %5s\n' song depth loudest quietest leap track transp share
for ((i = 0; i < ${#wavs[@]}; ++i)); do
  song=${songs[i]}
  score_figures "${names[i]}" "${wavs[i]}" "$sources/${names[i]}.song"
done
exit $fail
