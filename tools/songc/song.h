// The song model shared by the parser, the synthesiser and the S3M writer.
//
// A song is written the way channel trackers lay it out: tracks of 64 rows for
// one channel each, patterns that put one track (optionally transposed) on each
// channel, and an order list of patterns. The writer merges a pattern's tracks
// into one packed S3M pattern.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kob {

constexpr int kRowsPerPattern = 64;
constexpr int kMaxChannels = 16;  // one L and one R type each for L1-L8 and R1-R8
constexpr int kMaxInstruments = 99;

constexpr uint8_t kNoNote = 255;
constexpr uint8_t kNoteCut = 254;

// One row of one channel: note, instrument, volume, effect.
struct Cell {
    uint8_t note = kNoNote;  // octave << 4 | semitone, or kNoNote / kNoteCut
    uint8_t instrument = 0;  // 1-99, 0 for none
    int volume = -1;         // 0-64, -1 for none
    uint8_t command = 0;     // 1 = A ... 26 = Z, 0 for none
    uint8_t info = 0;

    bool empty() const { return note == kNoNote && instrument == 0 && volume < 0 && command == 0; }
};

struct Track {
    std::string name;
    int line = 0;
    std::array<Cell, kRowsPerPattern> rows;
    std::array<int, kRowsPerPattern> lines{};  // source line of each row
};

struct Channel {
    std::string name;
    int pan = 8;  // 0 (left) - 15 (right)
};

// How to synthesise one instrument: a wave name plus numeric settings.
struct Recipe {
    int slot = 0;  // 1-99
    std::string name;
    std::string wave;
    std::map<std::string, double> params;
    int line = 0;
};

// A pattern places one track on each channel that plays in it.
struct TrackRef {
    int channel = 0;
    int track = 0;
    int transpose = 0;  // semitones
};

struct Pattern {
    std::string name;
    int line = 0;
    std::vector<TrackRef> tracks;
};

struct Song {
    std::string title;
    int speed = 6;
    int tempo = 125;
    int global_volume = 64;
    std::vector<Channel> channels;
    std::vector<Recipe> instruments;  // sorted by slot, slots may have gaps
    std::vector<Track> tracks;
    std::vector<Pattern> patterns;
    std::vector<int> order;  // pattern indices
};

// A synthesised sample, signed 8-bit.
struct Sample {
    std::string name;
    std::vector<int8_t> data;
    bool looped = false;
    uint32_t loop_begin = 0;
    uint32_t loop_end = 0;
    uint32_t c2spd = 8363;
    int volume = 64;
};

}  // namespace kob
