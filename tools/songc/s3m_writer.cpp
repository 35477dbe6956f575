// S3M layout: header, order list, parapointers, pan table, instrument headers,
// patterns, sample data. Every block a pointer refers to starts on a 16-byte
// paragraph, and the file stays below 1 MiB so 16-bit pointers reach it all.
#include "s3m_writer.h"

#include <algorithm>

namespace kob {
namespace {

constexpr size_t kHeaderSize = 96;
constexpr size_t kInstrumentSize = 80;
constexpr size_t kMaxFile = 0xFFFF0;

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

void put_text(std::vector<uint8_t>& b, size_t at, const std::string& text, size_t room)
{
    std::copy_n(text.begin(), std::min(text.size(), room - 1), b.begin() + static_cast<long>(at));
}

void pad_to_paragraph(std::vector<uint8_t>& b) { b.resize((b.size() + 15) / 16 * 16, 0); }

// Channel i is L1, R1, L2, R2 ...: distinct PCM types, contiguous from 0.
uint8_t channel_type(int i) { return static_cast<uint8_t>(i % 2 == 0 ? i / 2 : 8 + i / 2); }

std::vector<uint8_t> header(const Song& song, size_t order_count, size_t instruments,
                            size_t patterns)
{
    std::vector<uint8_t> h(kHeaderSize, 0);
    put_text(h, 0x00, song.title, 28);
    h[0x1C] = 0x1A;
    h[0x1D] = 16;  // module
    put16(h, 0x20, static_cast<uint32_t>(order_count));
    put16(h, 0x22, static_cast<uint32_t>(instruments));
    put16(h, 0x24, static_cast<uint32_t>(patterns));
    put16(h, 0x28, 0x1320);  // ST3.20: normal volume slides everywhere
    put16(h, 0x2A, 2);       // unsigned samples
    std::copy_n("SCRM", 4, h.begin() + 0x2C);
    h[0x30] = static_cast<uint8_t>(song.global_volume);
    h[0x31] = static_cast<uint8_t>(song.speed);
    h[0x32] = static_cast<uint8_t>(song.tempo);
    h[0x33] = 0x80 | 48;  // stereo, ST3's default mixing amplitude
    h[0x34] = 16;         // ultra-click removal, as ST3.20 writes it
    h[0x35] = 252;        // a pan table follows
    for (int i = 0; i < 32; ++i)
        h[0x40 + i] = i < static_cast<int>(song.channels.size()) ? channel_type(i) : 255;
    return h;
}

// The order list ends with 255 and has an even length.
std::vector<uint8_t> order_list(const Song& song)
{
    std::vector<uint8_t> o(song.order.begin(), song.order.end());
    o.push_back(255);
    if (o.size() % 2)
        o.push_back(255);
    return o;
}

std::vector<uint8_t> instrument_header(const Sample& s, uint32_t data_offset)
{
    std::vector<uint8_t> h(kInstrumentSize, 0);
    bool present = !s.data.empty();
    h[0x00] = present ? 1 : 0;
    uint32_t paragraph = data_offset / 16;
    h[0x0D] = (paragraph >> 16) & 0xFF;
    put16(h, 0x0E, paragraph & 0xFFFF);
    put32(h, 0x10, static_cast<uint32_t>(s.data.size()));
    put32(h, 0x14, s.looped ? s.loop_begin : 0);
    put32(h, 0x18, s.looped ? s.loop_end : 0);
    h[0x1C] = static_cast<uint8_t>(present ? s.volume : 0);
    h[0x1F] = s.looped ? 1 : 0;
    put32(h, 0x20, present ? s.c2spd : 8363);
    put16(h, 0x28, present ? 1 : 0);  // "has data", as ST3 marks it
    put_text(h, 0x30, s.name, 28);
    std::copy_n("SCRS", 4, h.begin() + 0x4C);
    return h;
}

Cell transposed(Cell c, int semitones)
{
    if (c.note < kNoteCut && semitones != 0) {
        int n = (c.note >> 4) * 12 + (c.note & 15) + semitones;
        c.note = static_cast<uint8_t>((n / 12) << 4 | (n % 12));
    }
    return c;
}

void pack_cell(std::vector<uint8_t>& b, int channel, const Cell& c)
{
    bool note = c.note != kNoNote || c.instrument != 0;
    uint8_t what = static_cast<uint8_t>(channel) | (note ? 0x20 : 0) | (c.volume >= 0 ? 0x40 : 0) |
                   (c.command ? 0x80 : 0);
    b.push_back(what);
    if (note) {
        b.push_back(c.note);
        b.push_back(c.instrument);
    }
    if (c.volume >= 0)
        b.push_back(static_cast<uint8_t>(c.volume));
    if (c.command) {
        b.push_back(c.command);
        b.push_back(c.info);
    }
}

// A packed pattern: length word (counting itself), then 64 rows of events,
// each row ended by 0, channels in ascending order.
std::vector<uint8_t> packed_pattern(const Song& song, const Pattern& p)
{
    std::vector<TrackRef> refs = p.tracks;
    std::sort(refs.begin(), refs.end(),
              [](const TrackRef& a, const TrackRef& b) { return a.channel < b.channel; });
    std::vector<uint8_t> b(2, 0);
    for (int row = 0; row < kRowsPerPattern; ++row) {
        for (const TrackRef& r : refs) {
            Cell c = transposed(song.tracks[r.track].rows[row], r.transpose);
            if (!c.empty())
                pack_cell(b, r.channel, c);
        }
        b.push_back(0);
    }
    put16(b, 0, static_cast<uint32_t>(b.size()));
    return b;
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& block)
{
    out.insert(out.end(), block.begin(), block.end());
}

}  // namespace

bool write_s3m(const Song& song, const std::vector<Sample>& samples, std::vector<uint8_t>& out,
               std::string& error)
{
    std::vector<uint8_t> orders = order_list(song);
    size_t ins = samples.size(), pats = song.patterns.size();
    out = header(song, orders.size(), ins, pats);
    append(out, orders);
    size_t pointers = out.size();
    out.resize(out.size() + 2 * (ins + pats), 0);
    for (int i = 0; i < 32; ++i)
        out.push_back(i < static_cast<int>(song.channels.size()) ? 0x20 | song.channels[i].pan : 0);
    pad_to_paragraph(out);

    // Instrument headers need the sample offsets, so lay out the sizes first.
    size_t instruments_at = out.size();
    out.resize(out.size() + kInstrumentSize * ins, 0);
    for (size_t i = 0; i < pats; ++i) {
        put16(out, pointers + 2 * (ins + i), static_cast<uint32_t>(out.size() / 16));
        append(out, packed_pattern(song, song.patterns[i]));
        pad_to_paragraph(out);
    }
    for (size_t i = 0; i < ins; ++i) {
        size_t data_at = out.size();
        for (int8_t v : samples[i].data)
            out.push_back(static_cast<uint8_t>(v) ^ 0x80);
        pad_to_paragraph(out);
        std::vector<uint8_t> h = instrument_header(
            samples[i], samples[i].data.empty() ? 0 : static_cast<uint32_t>(data_at));
        std::copy(h.begin(), h.end(),
                  out.begin() + static_cast<long>(instruments_at + kInstrumentSize * i));
        put16(out, pointers + 2 * i,
              static_cast<uint32_t>((instruments_at + kInstrumentSize * i) / 16));
    }
    if (out.size() > kMaxFile) {
        error = "the module is " + std::to_string(out.size()) +
                " bytes; players reach only the first 1 MiB";
        out.clear();
        return false;
    }
    return true;
}

}  // namespace kob
