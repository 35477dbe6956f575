# song_score.awk: reads a song source (content/songs/README.md has the notation)
# and prints what the figures need from the score, one fact a line:
#   order INDEX PATTERN START SECONDS   when each order starts and how long it plays
#   leap TRACK SEMITONES FROM TO ROW    the widest unmarked step between neighbouring
#                                       notes of a tonal track (one line per track)
#   transposed INDEX EARLIER SEMITONES  an order whose notes are an earlier order's,
#                                       shifted by a whole number of semitones
# Timing assumes one speed and tempo for the whole song (the songs set no A or T
# effect; a song that does gets "error" and the figures fail). A row whose
# comment starts with "leap" marks the step to its note as meant.

function pitch(note,    name, s) {
  name = substr(note, 1, 2)
  s = index("C-C#D-D#E-F-F#G-G#A-A#B-", name)
  return int(substr(note, 3, 1)) * 12 + (s - 1) / 2
}

{
  line = $0
  marked = 0
  if ((c = index(line, ";")) > 0) {
    comment = substr(line, c + 1)
    sub(/^[ \t]+/, "", comment)
    marked = comment ~ /^leap/
    line = substr(line, 1, c - 1)
  }
  if (line ~ /^[ \t]*#/) next
  n = split(line, w, " ")
  if (n == 0) next
}

w[1] == "speed" { speed = w[2]; next }
w[1] == "tempo" { tempo = w[2]; next }
w[1] == "instrument" {
  tonal[w[2] + 0] = w[4] ~ /^(square|pulse|saw|triangle|sine|fm)$/
  next
}
w[1] == "order" { for (i = 2; i <= n; ++i) order[norders++] = w[i]; block = ""; next }
w[1] == "track" { track = w[2]; tracks[track] = 1; block = ""; row = 0; inst = 0; next }
w[1] == "pattern" { block = w[2]; track = ""; next }
w[1] ~ /^(title|global|channel)$/ { block = ""; track = ""; next }

block != "" {
  ntr = ++refs[block]
  ref_channel[block, ntr] = w[1]
  ref_track[block, ntr] = w[2]
  ref_shift[block, ntr] = (n >= 3) ? w[3] + 0 : 0
  next
}

track != "" {
  i = 1
  if (w[1] ~ /^[0-9][0-9]$/) { row = w[1] + 0; i = 2 }
  note = w[i]; ins = w[i + 1]; effect = w[i + 3]
  if (ins ~ /^[0-9][0-9]$/) inst = ins + 0
  if (effect ~ /^C/ && !(track in breaks)) breaks[track] = row + 1
  if (effect ~ /^[AT]/) timing_effect = 1
  if (note ~ /^[A-G][-#][0-9]$/ && tonal[inst]) {
    p = pitch(note)
    k = ++notes[track]
    note_row[track, k] = row
    note_pitch[track, k] = p
    if (k > 1 && !marked) {
      step = p - note_pitch[track, k - 1]
      if (step < 0) step = -step
      if (step > widest[track]) {
        widest[track] = step
        widest_at[track] = note_name[track, k - 1] " " note " " row
      }
    }
    note_name[track, k] = note
  }
  ++row
  next
}

END {
  if (timing_effect || speed == "" || tempo == "") { print "error timing"; exit }
  row_seconds = speed * 2.5 / tempo
  start = 0
  for (o = 0; o < norders; ++o) {
    p = order[o]
    rows = 64
    for (r = 1; r <= refs[p]; ++r)
      if ((ref_track[p, r] in breaks) && breaks[ref_track[p, r]] < rows) rows = breaks[ref_track[p, r]]
    printf "order %d %s %.4f %.4f\n", o, p, start, rows * row_seconds
    order_rows[o] = rows
    start += rows * row_seconds
  }
  for (t in tracks)
    if (notes[t] > 1) printf "leap %s %d %s\n", t, widest[t] + 0, widest[t] ? widest_at[t] : "- - -"

  # The tonal notes of each order as "channel row pitch" events.
  for (o = 0; o < norders; ++o) {
    p = order[o]
    events[o] = 0
    for (r = 1; r <= refs[p]; ++r) {
      t = ref_track[p, r]
      for (k = 1; k <= notes[t]; ++k) {
        if (note_row[t, k] >= order_rows[o]) continue
        e = ++events[o]
        ev_key[o, e] = ref_channel[p, r] " " note_row[t, k]
        ev_pitch[o, e] = note_pitch[t, k] + ref_shift[p, r]
        has[o, ev_key[o, e], ev_pitch[o, e]] = 1
      }
    }
  }
  # An order repeats an earlier one transposed when at least three quarters of
  # the notes of each land on the other's, all moved by the same interval.
  for (o = 1; o < norders; ++o) {
    if (events[o] < 8) continue
    for (j = 0; j < o; ++j) {
      if (events[j] < 8) continue
      for (shift = -12; shift <= 12; ++shift) {
        if (shift == 0) continue
        hits = 0
        for (e = 1; e <= events[o]; ++e)
          if ((j, ev_key[o, e], ev_pitch[o, e] - shift) in has) ++hits
        if (hits >= 0.75 * events[o] && hits >= 0.75 * events[j]) {
          printf "transposed %d %d %d\n", o, j, shift
          found = 1
          break
        }
      }
      if (found) { found = 0; break }
    }
  }
}
