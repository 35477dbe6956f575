// The song compiler: S3M layout of a tiny fixture, pattern packing, the
// synthesiser's tuning and determinism, and the errors for bad sources.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "parser.h"
#include "s3m_writer.h"
#include "synth.h"

namespace kob {
namespace {

// Binary mode keeps module bytes as they are, NULs and line ends included. A file that can't be
// opened gives an empty string, so a missing fixture or output shows up as a failed check in the
// caller.
std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string kTinyPath = std::string(SONG_FIXTURES) + "/tiny.song";

// Parses, synthesises and writes a song source; fails the test on any error.
std::vector<uint8_t> compile(const std::string& text)
{
    Song song;
    std::string error;
    // The checks here are EXPECT because gtest's ASSERT macros return without a value and don't
    // compile in a function that gives one back. After a failure the later steps still run on
    // whatever they were handed.
    EXPECT_TRUE(parse_song(text, "test.song", song, error)) << error;
    // Slots count from 1 and the last instrument must hold the highest one, or the index below
    // runs off the end. A slot that no recipe names keeps its default Sample: slots 1 and 3 give
    // three entries with the middle one left empty.
    std::vector<Sample> samples(song.instruments.empty() ? 0 : song.instruments.back().slot);
    for (const Recipe& r : song.instruments)
        EXPECT_TRUE(synthesise(r, samples[r.slot - 1], error)) << error;
    std::vector<uint8_t> out;
    EXPECT_TRUE(write_s3m(song, samples, out, error)) << error;
    return out;
}

// Low byte first, and << binds tighter than |, so bytes 20 13 read as 0x1320. at() throws past the
// end, which gtest reports as a failure of the test.
uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }
// Takes exactly n bytes, NULs included, with no range check: at + n must not pass the end of b.
std::string text_at(const std::vector<uint8_t>& b, size_t at, size_t n)
{
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

struct Field {
    size_t offset;
    int size;  // 1, 2 or 4 bytes
    uint32_t value;
    const char* what;
};

// A size other than 1 or 2 is read as four bytes.
uint32_t read_field(const std::vector<uint8_t>& b, size_t at, int size)
{
    return size == 1 ? b.at(at) : size == 2 ? u16(b, at) : u32(b, at);
}

// gtest builds a new fixture for each test, so each one looks at its own freshly compiled module
// and can't disturb another's.
class TinySong : public ::testing::Test {
protected:
    void SetUp() override { s3m = compile(read_text(kTinyPath)); }
    // Parapointers count 16-byte paragraphs, so the stored word times 16 is the file offset. The
    // table starts behind the 0x60-byte header and the four orders: i = 0 reads the word at 0x64,
    // and a 9 there means offset 0x90.
    size_t instrument(int i) const { return 16 * u16(s3m, 0x60 + 4 + 2 * i); }  // OrdNum is 4
    // Pattern pointers follow the three instrument pointers, so pattern 0 is read at 0x6A and
    // pattern 1 at 0x6C. Both helpers count from 0 and hold only for this fixture's counts.
    size_t pattern(int i) const { return 16 * u16(s3m, 0x60 + 4 + 2 * (3 + i)); }
    std::vector<uint8_t> s3m;
};

TEST_F(TinySong, HeaderFollowsTheSafeProfile)
{
    // Numbers wider than a byte are little-endian in the file. The order count takes in the 255
    // end marker: three played patterns and the marker make 4, which is already even.
    const Field fields[] = {
        {0x1C, 1, 0x1A, "EOF byte"},
        {0x1D, 1, 16, "type: module"},
        {0x20, 2, 4, "OrdNum: 3 + 255, even"},
        {0x22, 2, 3, "InsNum: highest slot"},
        {0x24, 2, 2, "PatNum"},
        {0x26, 2, 0, "flags"},
        {0x28, 2, 0x1320, "Cwt/v ST3.20"},
        {0x2A, 2, 2, "unsigned samples"},
        {0x30, 1, 64, "global volume"},
        {0x31, 1, 4, "speed"},
        {0x32, 1, 150, "tempo"},
        {0x33, 1, 0xB0, "stereo, amplitude 48"},
        {0x34, 1, 16, "ultra-click"},
        {0x35, 1, 252, "pan table follows"},
        {0x3E, 2, 0, "special"},
        {0x40, 1, 0x00, "channel 1 is L1"},
        {0x41, 1, 0x08, "channel 2 is R1"},
        {0x42, 1, 0xFF, "channel 3 unused"},
        {0x5F, 1, 0xFF, "channel 32 unused"},
        {0x60, 1, 0, "order 1"},
        {0x61, 1, 1, "order 2"},
        {0x62, 1, 0, "order 3"},
        {0x63, 1, 255, "end of song"},
    };
    // text_at does not check its range, so a file too short to hold the title and the signature
    // has to end the test here.
    ASSERT_GE(s3m.size(), 0x70u);
    // The explicit length 5 keeps the NUL in the expected string; built from the literal alone it
    // would stop at four characters and never match.
    EXPECT_EQ(text_at(s3m, 0, 5), std::string("tiny\0", 5));
    EXPECT_EQ(text_at(s3m, 0x2C, 4), "SCRM");
    for (const Field& f : fields)
        EXPECT_EQ(read_field(s3m, f.offset, f.size), f.value) << f.what;
    // Pan table right after the 5 parapointers: set bit plus the source's pan.
    EXPECT_EQ(s3m[0x6E], 0x20 | 3);
    // The table starts at 0x64 + 5 * 2 = 0x6E, one byte per channel. Bit 0x20 marks a pan as
    // given, so pan 12 is stored as 0x2C, and the unused third channel stays 0 with the bit clear.
    EXPECT_EQ(s3m[0x6F], 0x20 | 12);
    EXPECT_EQ(s3m[0x70], 0);
}

TEST_F(TinySong, EveryParapointerIsExactAndNonZero)
{
    for (int i = 0; i < 3; ++i) {
        // A zero pointer would make the signature check read from the title at the start of the
        // file, so it ends the test first.
        ASSERT_NE(instrument(i), 0u);
        EXPECT_EQ(text_at(s3m, instrument(i) + 0x4C, 4), "SCRS") << "instrument " << i + 1;
    }
    // The pan table has 32 bytes: 0x6E + 0x20 = 0x8E, and the next multiple of 16 is 0x90.
    EXPECT_EQ(instrument(0), 0x90u) << "headers start on the first paragraph after the pan table";
    for (int i = 0; i < 2; ++i) {
        // Patterns must lie behind the last instrument header. The length word counts its own two
        // bytes, so offset plus length is the pattern's end and may reach the end of the file but
        // not pass it.
        ASSERT_GT(pattern(i), instrument(2));
        EXPECT_LE(pattern(i) + u16(s3m, pattern(i)), s3m.size());
    }
    // The last block is padded as well, so the file ends on a whole paragraph.
    EXPECT_EQ(s3m.size() % 16, 0u);
}

TEST_F(TinySong, InstrumentHeaders)
{
    // Where the lengths come from: 3 ms at 8363 Hz is 25 samples, and one 32-sample cycle behind
    // them ends at 57. The hat's 10 ms at 22050 Hz is 220.5, cut to 220. Slot 2 has no recipe, but
    // its header must still be there, or slot 3 would move down.
    size_t square = instrument(0), empty = instrument(1), hat = instrument(2);
    const struct {
        size_t header;
        size_t offset;
        int size;
        uint32_t value;
        const char* what;
    } fields[] = {
        {square, 0x00, 1, 1, "square: PCM"},
        {square, 0x10, 4, 57, "square: 3 ms ramp, one cycle"},
        {square, 0x14, 4, 25, "square: loop begin"},
        {square, 0x18, 4, 57, "square: loop end"},
        {square, 0x1C, 1, 40, "square: volume"},
        {square, 0x1E, 1, 0, "square: raw"},
        {square, 0x1F, 1, 1, "square: looped"},
        {square, 0x20, 4, 8363, "square: C-4 at 8363 Hz"},
        {square, 0x28, 2, 1, "square: has data"},
        {empty, 0x00, 1, 0, "slot 2: empty"},
        {empty, 0x10, 4, 0, "slot 2: no data"},
        {empty, 0x0E, 2, 0, "slot 2: no memseg"},
        {hat, 0x00, 1, 1, "hat: PCM"},
        {hat, 0x10, 4, 220, "hat: 10 ms at 22050 Hz"},
        {hat, 0x1F, 1, 0, "hat: one-shot"},
        {hat, 0x18, 4, 0, "hat: no loop"},
        {hat, 0x1C, 1, 64, "hat: default volume"},
        {hat, 0x20, 4, 22050, "hat: plays at its rate"},
    };
    for (const auto& f : fields)
        EXPECT_EQ(read_field(s3m, f.header + f.offset, f.size), f.value) << f.what;
    EXPECT_EQ(text_at(s3m, square + 0x30, 7), std::string("square\0", 7));
    // memseg (high byte, then low word) points at the unsigned sample data.
    size_t data = 16 * ((s3m[square + 0x0D] << 16) | u16(s3m, square + 0x0E));
    // Ends the test before the plain indexing below could leave the buffer; the square has 57
    // one-byte samples.
    ASSERT_LE(data + 57, s3m.size());
    // Samples are stored unsigned, so silence is 0x80 rather than 0.
    EXPECT_EQ(s3m[data], 0x80) << "the ramp starts on the zero line";
    // From 25 to 56 is the loop. An unfiltered square has two levels only, 128 + 114 = 242 and 128
    // - 114 = 14; a value between them would mean the ramp had leaked into the loop.
    for (int i = 25; i < 57; ++i) {
        int v = s3m[data + i];
        EXPECT_TRUE(v == 0x80 + 114 || v == 0x80 - 114) << "sample " << i << " = " << v;
    }
}

// Each entry opens with a byte holding the channel in its low bits, plus 0x20 for note and
// instrument, 0x40 for volume and 0x80 for effect; a 0 ends the row. So 0xE0 is channel 0 with all
// three, and 0x81 an effect alone on channel 1. A note has its octave in the high nibble, 0xFE
// cuts and 0xFF means no note. J is letter 10; volumes are decimal in the source and effect values
// hex.
TEST_F(TinySong, PatternsArePacked)
{
    // Row 0: lead C-4 01 40 J37 and drum C-4 03; row 2: volume only; row 3:
    // note cut; row 4: instrument only; row 5: drum A03; 58 empty rows.
    std::vector<uint8_t> one = {0xE0, 0x40, 0x01, 40, 10,   0x37, 0x21, 0x40, 0x03,
                                0,    0,    0x40, 20, 0,    0x20, 0xFE, 0x00, 0,
                                0x20, 0xFF, 0x01, 0,  0x81, 0x01, 0x03, 0};
    // Rows 6 to 63 take one end byte each. The 26 bytes above and these 58 make 84, so the length
    // word must say 86.
    one.resize(one.size() + 58, 0);
    // Pattern two plays the melody an octave up, without the drum.
    std::vector<uint8_t> two = {0xE0, 0x50, 0x01, 40,   10, 0x37, 0,    0,    0x40, 20,
                                0,    0x20, 0xFE, 0x00, 0,  0x20, 0xFF, 0x01, 0,    0};
    // An octave up turns note 0x40 into 0x50 and changes nothing else in the melody. Without the
    // drum, row 5 is a bare end byte: 20 + 58 = 78 bytes, length word 80.
    two.resize(two.size() + 58, 0);
    const std::vector<uint8_t>* expected[] = {&one, &two};
    for (int p = 0; p < 2; ++p) {
        size_t at = pattern(p);
        // The lengths must agree before the body is cut out, since the iterators below trust the
        // expected size.
        ASSERT_EQ(u16(s3m, at), expected[p]->size() + 2)
            << "pattern " << p << ": length counts itself";
        std::vector<uint8_t> body(s3m.begin() + static_cast<long>(at + 2),
                                  s3m.begin() + static_cast<long>(at + 2 + expected[p]->size()));
        EXPECT_EQ(body, *expected[p]) << "pattern " << p;
    }
}

TEST(SongCompiler, SameSourceSameBytes)
{
    std::string text = read_text(kTinyPath);
    // Both compiles run in one process, so noise that carried its state over from the first run,
    // or bytes left unset, could show up as a difference.
    EXPECT_EQ(compile(text), compile(text));
}

// ---- the synthesiser

Sample synth(const std::string& wave, std::map<std::string, double> params)
{
    Recipe r;
    r.slot = 1;
    r.name = wave;
    r.wave = wave;
    r.params = std::move(params);
    Sample s;
    std::string error;
    EXPECT_TRUE(synthesise(r, s, error)) << error;
    return s;
}

TEST(Synth, LoopsAreWholeCyclesTunedToMiddleC)
{
    // The rate grows with the cycle to keep the pitch: 8363 / 32, 16726 / 64 and 33452 / 128 all
    // come to about 261.3 Hz. The detuned voices loop over 3200 samples, 100 cycles of 32. A c2spd
    // given in the source is taken as it is and leaves the loop length alone.
    const struct {
        const char* wave;
        std::map<std::string, double> params;
        uint32_t loop, c2spd;
    } cases[] = {
        {"sine", {}, 32, 8363},
        {"triangle", {{"cycle", 64}}, 64, 16726},
        {"saw", {{"cycle", 128}, {"cutoff", 2000}}, 128, 33452},
        {"square", {{"voices", 3}, {"spread", 100}}, 3200, 8363},
        {"pulse", {{"c2spd", 8372}}, 32, 8372},
    };
    for (const auto& c : cases) {
        Sample s = synth(c.wave, c.params);
        EXPECT_TRUE(s.looped) << c.wave;
        EXPECT_EQ(s.loop_end - s.loop_begin, c.loop) << c.wave;
        // The loop must run to the last sample, with no data behind it that would never be played.
        EXPECT_EQ(s.loop_end, s.data.size()) << c.wave;
        EXPECT_EQ(s.c2spd, c.c2spd) << c.wave;
    }
}

// A wave off the zero line puts an offset into the mix and thumps at every
// note start and stop; a sample that starts away from zero clicks in mixers
// that switch a voice on hard.
TEST(Synth, TonalSamplesSitOnTheZeroLineAndStartFromIt)
{
    const struct {
        const char* wave;
        std::map<std::string, double> params;
    } cases[] = {
        {"pulse", {}},
        {"pulse",
         {{"duty", 0.3},
          {"voices", 2},
          {"spread", 150},
          {"cutoff", 3800},
          {"decay", 0.4},
          {"sustain", 0.6}}},
        {"square",
         {{"duty", 0.125},
          {"cycle", 64},
          {"cutoff", 900},
          {"cutoffstart", 5000},
          {"resonance", 0.7}}},
        {"saw", {{"voices", 3}, {"spread", 120}, {"cutoff", 1400}, {"attack", 0.25}}},
        {"triangle", {{"decay", 0.25}, {"sustain", 0}}},
        {"sine", {{"decay", 0.7}, {"sustain", 0}}},
        {"fm",
         {{"ratio", 3.5},
          {"index", 4},
          {"indexend", 0.5},
          {"decay", 1},
          {"sustain", 0},
          {"cycle", 64}}},
        {"fm", {{"ratio", 1}, {"index", 3}, {"indexend", 1}, {"decay", 0.2}, {"sustain", 0.5}}},
    };
    for (const auto& c : cases) {
        Sample s = synth(c.wave, c.params);
        // A looped sample is averaged over its loop, the part that a held note repeats; a one-shot
        // over its whole length.
        size_t from = s.looped ? s.loop_begin : 0, to = s.looped ? s.loop_end : s.data.size();
        double sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += s.data[i];
        std::string what = std::string(c.wave) + (s.looped ? " loop" : " one-shot");
        // Half a step of the 8-bit scale is allowed, about what rounding can leave behind.
        EXPECT_LT(std::fabs(sum / (to - from)), 0.5) << what << ": mean " << sum / (to - from);
        // The first sample may be one step off zero and the next three at most 24, so a wave that
        // opens at full level has to be ramped in.
        EXPECT_LE(std::abs(s.data[0]), 1) << what;
        for (int i = 1; i < 4; ++i)
            EXPECT_LE(std::abs(s.data[i]), 24) << what << " sample " << i;
    }
}

TEST(Synth, EnvelopeIsBakedIntoTheHead)
{
    Sample s = synth("saw", {{"attack", 0.02}, {"decay", 0.1}, {"sustain", 0.5}});
    // Largest distance from zero over n samples. The range must lie inside the data, and should
    // span a whole 32-sample cycle where the peak of the wave itself is wanted.
    auto peak = [&](size_t from, size_t n) {
        int top = 0;
        for (size_t i = from; i < from + n; ++i)
            top = std::max(top, std::abs(int(s.data[i])));
        return top;
    };
    // The loop starts once attack and decay are over: 0.02 + 0.1 = 0.12 s, times 8363 is 1003.56,
    // cut to 1003.
    EXPECT_EQ(s.loop_begin, static_cast<uint32_t>(0.12 * 8363));
    EXPECT_LT(peak(0, 16), 20) << "the attack starts quiet";
    // The attack ends at 0.02 * 8363 = 167, inside this window of 160 to 191.
    EXPECT_GT(peak(160, 32), 100) << "full level at the end of the attack";
    // Half of the full level of 114 is 57; the margin of 3 leaves room for the shape of the wave
    // and rounding.
    EXPECT_NEAR(peak(s.loop_begin, 32), 57, 3) << "the loop holds the sustain level";

    // With a sustain of 0 there is no level left to hold, so the sample must come out without a
    // loop.
    Sample pluck = synth("sine", {{"decay", 0.2}, {"sustain", 0}});
    EXPECT_FALSE(pluck.looped);
    EXPECT_EQ(pluck.data.back(), 0) << "a one-shot ends on the zero line";
}

// Energy of the steps between samples against the energy of the samples: a
// rough measure of how much top end a stretch of the sample carries.
double brightness(const Sample& s, size_t from, size_t n)
{
    double steps = 0, level = 0;
    for (size_t i = from + 1; i < from + n; ++i) {
        double step = s.data[i] - s.data[i - 1];
        steps += step * step;
        level += double(s.data[i]) * s.data[i];
    }
    return steps / level;
}

// A filter that closes, or an fm index that falls, leaves the start of the
// note brighter than its held loop or its tail.
TEST(Synth, StruckTonesMellowAfterTheStrike)
{
    const struct {
        const char* wave;
        std::map<std::string, double> params;
    } cases[] = {
        {"saw", {{"cycle", 64}, {"cutoff", 600}, {"cutoffstart", 5000}, {"cutoffdecay", 0.05}}},
        {"saw",
         {{"cycle", 64},
          {"cutoff", 600},
          {"cutoffstart", 3200},
          {"resonance", 0.8},
          {"decay", 0.1},
          {"sustain", 0.4}}},
        {"fm",
         {{"cycle", 64},
          {"ratio", 3.5},
          {"index", 4},
          {"indexend", 0.3},
          {"decay", 1},
          {"sustain", 0}}},
        {"fm", {{"ratio", 2}, {"index", 3}, {"indexend", 0.5}, {"indexdecay", 0.1}}},
    };
    for (const auto& c : cases) {
        Sample s = synth(c.wave, c.params);
        // At a cycle of 64 the rate is 16726, so the window is 167 samples.
        size_t window = s.c2spd / 100;  // 10 ms
        // A looped sample is measured over its last 10 ms; with a 64-sample loop that reaches back
        // into the end of the head, so the filter must have settled by then. A one-shot fades to
        // zero, so its window sits 35% in, where there is still level to divide by.
        size_t late = s.looped ? s.loop_end - window : s.data.size() * 35 / 100;
        // Starting 3 ms in skips the ramp from the zero line, which would otherwise count towards
        // the tone.
        double early = brightness(s, s.c2spd * 3 / 1000, window),
               held = brightness(s, late, window);
        EXPECT_GT(early, 1.5 * held)
            << c.wave << " " << (s.looped ? "held" : "one-shot") << ": " << early << " " << held;
    }
}

// Each hand of the clap is a burst of its own: over the stretch where the
// bursts fall (gaps of at most 1.2 x spacing), the level comes up once per burst
// and falls back between them.
TEST(Synth, ClapBurstsAreStaggered)
{
    for (int bursts : {1, 4, 8}) {
        Sample s = synth("clap", {{"rate", 22050}, {"bursts", bursts}, {"spacing", 0.01}});
        // Levels are taken over blocks of 22 samples, about 1 ms. The stretch allows the widest
        // gaps plus 2 ms for the last burst: four bursts give 3 * 0.012 + 0.002 = 0.038 s, or 837
        // samples and 38 whole blocks.
        const size_t ms = 22, stretch = static_cast<size_t>(((bursts - 1) * 0.012 + 0.002) * 22050);
        int onsets = 0;
        // Two thresholds keep the ripple of the noise from counting twice. While rising is set the
        // code waits for an onset, a level above 2 * low + 1; after it, the level must drop under
        // a third of the peak before another can count. A peak of 60 re-arms below 20, and from a
        // low of 15 the next onset needs more than 31.
        bool rising = true;
        double low = 0, high = 0;
        for (size_t at = 0; at + ms <= stretch; at += ms) {
            double sum = 0;
            for (size_t i = at; i < at + ms; ++i)
                sum += double(s.data[i]) * s.data[i];
            double level = std::sqrt(sum / ms);
            if (rising && level > 2 * low + 1) {
                ++onsets;
                rising = false;
                high = level;
            } else if (rising) {
                // Follows the level down between bursts, so the next onset is judged against the
                // quietest block since the last one.
                low = std::min(low, level);
            } else {
                high = std::max(high, level);
                if (level < high / 3) {
                    rising = true;
                    low = level;
                }
            }
        }
        EXPECT_EQ(onsets, bursts);
    }
}

// Zero crossings get further apart as the kick's pitch falls; the drum's DC
// blocker keeps it on the zero line.
TEST(Synth, KickSweepsDown)
{
    Sample s = synth("kick", {{"rate", 16726}, {"click", 0}, {"drive", 1}});
    std::vector<size_t> crossings;
    // Zero counts as positive, so a run of zeros can't add crossings of its own. Each entry is the
    // index of the first sample on the new side.
    for (size_t i = 1; i < s.data.size(); ++i)
        if ((s.data[i - 1] < 0) != (s.data[i] < 0))
            crossings.push_back(i);
    // With at least seven crossings the early and late pairs below don't overlap, and the unsigned
    // subtractions from size() can't wrap.
    ASSERT_GT(crossings.size(), 6u);
    // Compares an early half-wave with a late one; the very last crossing is left out, as the fade
    // to silence can put it anywhere.
    EXPECT_LT(crossings[2] - crossings[1],
              crossings[crossings.size() - 2] - crossings[crossings.size() - 3]);
    double sum = 0;
    for (int8_t v : s.data)
        sum += v;
    EXPECT_LT(std::fabs(sum / s.data.size()), 0.1) << "the long first half-wave leaves no offset";
}

// A held kick keeps its body up before it falls: the same drum with `hold`
// is longer and carries more of its level past the first 50 ms.
TEST(Synth, KickHoldsItsBody)
{
    // Share of the energy that lies at or after from, between 0 and 1. Taken against the sample's
    // own total, it isn't moved by a difference in loudness alone.
    auto late_share = [](const Sample& s, size_t from) {
        double late = 0, all = 0;
        for (size_t i = 0; i < s.data.size(); ++i) {
            double e = s.data[i] * s.data[i];
            all += e;
            late += i >= from ? e : 0;
        }
        return late / all;
    };
    Sample plain = synth("kick", {{"rate", 16726}, {"decay", 0.3}});
    Sample held = synth("kick", {{"rate", 16726}, {"decay", 0.3}, {"hold", 0.08}});
    // The hold adds exactly its own time: 0.08 * 16726 = 1338.08, cut to 1338 samples.
    EXPECT_EQ(held.data.size(), plain.data.size() + static_cast<size_t>(0.08 * 16726));
    // Sample 836 is 50 ms at 16726 Hz. The held drum must have at least 20 points more of its
    // energy behind it.
    EXPECT_GT(late_share(held, 836), late_share(plain, 836) + 0.2);
}

// ---- bad sources

// Each case replaces `from` in the fixture by `to`; the error must name the
// line holding `line_of` in the edited source and contain `message`.
struct Reject {
    const char* from;
    const char* to;
    const char* line_of;
    const char* message;
};

// Counts from 1: text on the first line has no line end before it and gives 1. The first match
// wins, so the needle must not occur earlier in the source; one that is absent gives -1, which no
// real position matches.
int line_of(const std::string& text, const std::string& needle)
{
    size_t at = text.find(needle);
    if (at == std::string::npos)
        return -1;
    return 1 +
           static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

TEST(SongCompiler, RejectsBadSourcesWithFileAndLine)
{
    const Reject cases[] = {
        {"00 C-4 01 40 J37", "00 H-4 01 40 J37", "H-4", "unknown note 'H-4'"},
        {"00 C-4 01 40 J37", "00 C-9 01 40 J37", "C-9", "octave 9 is out of range"},
        {"00 C-4 01 40 J37", "00 C-4 02 40 J37", "C-4 02", "instrument 2 is out of range"},
        {"00 C-4 01 40 J37", "00 C-4 00 40 J37", "C-4 00", "instrument 00 is out of range"},
        {"00 C-4 01 40 J37", "00 C-4 01 65 J37", "C-4 01 65", "volume 65 is out of range"},
        {"00 C-4 01 40 J37", "00 C-4 01 40 M37", "M37", "effect letter 'M'"},
        {"00 C-4 01 40 J37", "00 C-4 01 40 ?37", "?37", "unknown effect letter '?'"},
        {"00 C-4 01 40 J37", "00 C-4 01 40 J00", "J00", "reuses effect memory"},
        {"00 C-4 01 40 J37", "00 C-4 01 40 C64", "C64", "not a row number"},
        {"00 C-4 01 40 J37", "00 C-4 01 40 B07", "B07", "past the end of the order list"},
        {"04 --- 01\n---\n", "04 --- 01\n", "track melody", "has 63 rows"},
        {"04 --- 01\n", "04 --- 01\n---\n", "track melody", "more than 64 rows"},
        {"01 ---\n", "02 ---\n", "02 ---", "row number 02 should be 1"},
        {"order one two one", "order one two three", "order one", "missing pattern 'three'"},
        {"  lead melody +12", "  lead tune", "lead tune", "unknown track 'tune'"},
        {"  lead melody +12", "  bass melody", "bass melody", "unknown channel 'bass'"},
        {"  lead melody +12", "  lead melody +60", "+60", "bad transpose"},
        {"  lead melody +12", "  lead melody +48", "+48", "leaves octaves 0-7"},
        {"hihat rate", "hyhat rate", "hyhat", "unknown wave 'hyhat'"},
        {"decay=0.01", "decoy=0.01", "decoy", "'decoy' is not a setting of hihat"},
        {"square square", "square fm ratio=1.3", "fm ratio",
         "a held fm tone needs a ratio in steps of 0.5"},
        {"square square", "square saw cutoff=900 resonance=1", "resonance=1",
         "resonance must be 0-0.95"},
        {"hihat rate=22050 decay=0.01", "clap rate=22050 bursts=9", "bursts=9",
         "bursts must be 1-8"},
        {"speed 4", "speed 40", "speed 40", "out of range (1-32)"},
        {"title \"tiny\"", "title \"tiny", "title", "unterminated"},
    };
    std::string base = read_text(kTinyPath);
    for (const Reject& c : cases) {
        std::string text = base;
        size_t at = text.find(c.from);
        // If the fixture changes and loses this text, the case stops here instead of testing an
        // unedited source.
        ASSERT_NE(at, std::string::npos) << c.from;
        // Only the first occurrence is replaced.
        text.replace(at, std::string(c.from).size(), c.to);
        Song song;
        std::string error;
        bool ok = parse_song(text, "bad.song", song, error);
        if (ok) {  // recipe errors surface when the instrument is synthesised
            for (const Recipe& r : song.instruments) {
                Sample s;
                std::string why;
                if (!synthesise(r, s, why)) {
                    // synthesise reports no position, so the test puts one in front from the line
                    // the recipe remembers, in the same form as the parser's errors.
                    error = "bad.song:" + std::to_string(r.line) + ": " + why;
                    ok = false;
                }
            }
        }
        std::string where = "bad.song:" + std::to_string(line_of(text, c.line_of)) + ": ";
        EXPECT_FALSE(ok) << c.to;
        // rfind with position 0 can match only at the very start, which makes it a prefix test.
        EXPECT_EQ(error.rfind(where, 0), 0u)
            << "got: " << error << "\nwanted it to start with: " << where;
        EXPECT_NE(error.find(c.message), std::string::npos)
            << "got: " << error << "\nwanted: " << c.message;
    }
}

// The command line tool: a bad source leaves the old module alone and no
// temporary file behind.
TEST(SongCompiler, FailedRunWritesNothing)
{
    std::string dir = ::testing::TempDir();
    std::string bad = dir + "songc_bad.song", out = dir + "songc_out.s3m";
    {
        // Both streams are temporaries, closed at the end of their statements, so the contents are
        // on disk before songc starts. The third line is the bad one, hence the :3: expected
        // below.
        std::ofstream(bad) << "title \"x\"\nchannel a 8\nwhat is this\n";
        std::ofstream(out) << "previous module";
    }
    std::string command =
        std::string(SONGC_BINARY) + " " + bad + " " + out + " 2>" + dir + "songc_err.txt";
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_EQ(read_text(out), "previous module");
    std::string err = read_text(dir + "songc_err.txt");
    EXPECT_EQ(err.rfind(bad + ":3: unknown directive 'what'", 0), 0u) << err;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find("songc_out.s3m.tmp"), std::string::npos);

    // The same output path with a good source must now succeed, which shows that the first run
    // failed for its source and not for its path.
    std::string good = std::string(SONGC_BINARY) + " " + kTinyPath + " " + out;
    EXPECT_EQ(std::system(good.c_str()), 0);
    std::string module = read_text(out);
    EXPECT_EQ(module.substr(0x2C, 4), "SCRM");
}

// Runs songc on the tiny song; gives its exit status and what it said on standard error.
int compile_tiny_to(const std::filesystem::path& out, std::string& err)
{
    std::string log = out.string() + ".err";
    std::string command =
        std::string(SONGC_BINARY) + " " + kTinyPath + " '" + out.string() + "' 2>'" + log + "'";
    int status = std::system(command.c_str());
    err = read_text(log);
    std::filesystem::remove(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An output named through a symbolic link is the file the link points to (relative to the
// link's folder, or not there yet); the link stays a link.
TEST(SongCompiler, WritesWhereALinkPoints)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / "songc_links";
    // Leftovers of an earlier run would make create_symlink throw, as it won't replace an existing
    // entry.
    fs::remove_all(dir);
    fs::create_directories(dir / "songs");
    fs::create_directories(dir / "links");
    std::ofstream(dir / "songs/old.s3m") << "previous module";
    // link and target are relative to dir, while points_to goes into the link as written and is
    // resolved from the links folder. The order matters: the last case goes through the link that
    // the first one made.
    struct Case {
        const char* link;
        const char* points_to;
        const char* target;
    } cases[] = {
        {"links/old.s3m", "../songs/old.s3m", "songs/old.s3m"},
        {"links/new.s3m", "../songs/new.s3m", "songs/new.s3m"},  // not there yet
        {"links/twice.s3m", "old.s3m", "songs/old.s3m"},         // a link to a link
    };
    for (const Case& c : cases) {
        fs::create_symlink(c.points_to, dir / c.link);
        std::string err;
        EXPECT_EQ(compile_tiny_to(dir / c.link, err), 0) << c.link << ": " << err;
        EXPECT_TRUE(fs::is_symlink(dir / c.link)) << c.link << " was replaced";
        // The old text has 15 characters, fewer than 0x2C = 44, so a target left unwritten makes
        // substr throw, and that fails the test too.
        EXPECT_EQ(read_text((dir / c.target).string()).substr(0x2C, 4), "SCRM") << c.link;
        // Removing the target and putting the old module back gives the next case a known start: a
        // module found there can't be left over from this one.
        fs::remove(dir / c.target);
        std::ofstream(dir / "songs/old.s3m") << "previous module";
    }
    fs::remove_all(dir);
}

// An output that exists and is no regular file is refused and left as it was: a program run as
// root must not turn a device into a file.
TEST(SongCompiler, RefusesAnOutputThatIsNoRegularFile)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / "songc_special";
    fs::remove_all(dir);
    fs::create_directories(dir / "folder.s3m");
    // Nothing reads from this fifo, so a program that opened it for writing in the usual way would
    // block; the refusal has to come before any open.
    ASSERT_EQ(mkfifo((dir / "fifo.s3m").c_str(), 0644), 0);
    struct Case {
        const char* name;
        const char* kind;
        fs::file_type type;
    } cases[] = {
        {"fifo.s3m", "a fifo", fs::file_type::fifo},
        {"folder.s3m", "a directory", fs::file_type::directory},
        {"null.s3m", "a device", fs::file_type::character},
    };
    // A device of its own, with the numbers of /dev/null, where mknod is allowed (root).
    bool device = mknod((dir / "null.s3m").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    for (const Case& c : cases) {
        if (c.type == fs::file_type::character && !device)
            continue;
        fs::path out = dir / c.name;
        std::string err;
        EXPECT_EQ(compile_tiny_to(out, err), 1) << c.name;
        EXPECT_EQ(err,
                  out.string() + ": " + c.kind + ", not a regular file: refusing to replace it\n");
        // symlink_status looks at the entry itself without opening it, which would block on the
        // fifo.
        EXPECT_EQ(fs::symlink_status(out).type(), c.type) << c.name << " was replaced";
    }
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    fs::remove_all(dir);
    // The skip comes last because it returns from the test: the other cases have been checked and
    // the folder removed by then.
    if (!device)
        GTEST_SKIP() << "the device case needs mknod (root): only the fifo and the folder ran";
}

}  // namespace
}  // namespace kob
