/*
 * Byte strings go into the key decoder along with a made-up microsecond time, and the codes and
 * terminal replies that come out are compared with what is expected. The helpers hold the common
 * path: feed passes bytes and a time, keys_tick ends the wait for an unfinished sequence, and
 * drain empties the output queue. Replies leave by another way, through the callback given to
 * keys_init. The table cases run through decode both whole and byte by byte, while the later tests
 * drive a decoder step by step where the clock, the mouse area or the queue's limit matters.
 */
#include "display/term/keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "display/model/keycodes.h"

using namespace std::string_literals;

namespace {

// A macro, so that it joins with neighbouring string literals. Ending the literal right after the
// two hex digits also matters: a hex escape takes in every hex digit that follows, which is why
// the table also splits strings such as "\x07" "a".
#define ESC "\x1b"

struct Replies {
    std::vector<std::string> seqs;
};

// The user pointer is the Replies object handed to keys_init. The bytes are copied by length into
// a string of their own, so the record does not depend on seq after the call or on a terminating
// zero.
void record_reply(const unsigned char* seq, size_t len, void* user)
{
    static_cast<Replies*>(user)->seqs.emplace_back(reinterpret_cast<const char*>(seq), len);
}

std::vector<int> drain(kob::KeyDecoder& d)
{
    std::vector<int> out;
    // Zero is a real code, the first half of an extended key, so only a negative result ends the
    // loop. An Up arrow comes out as two entries, 0 and 72.
    for (int c; (c = kob::keys_read(d)) >= 0;)
        out.push_back(c);
    return out;
}

void feed(kob::KeyDecoder& d, const std::string& s, int64_t now)
{
    // The length comes from the string and not from a terminator, so the Ctrl-@ case can send a
    // zero byte.
    kob::keys_feed(d, reinterpret_cast<const unsigned char*>(s.data()), s.size(), now);
}

struct Decoded {
    std::vector<int> codes;
    std::vector<std::string> replies;
};

// Feeds the input whole at time 0, or one byte per call 1 ms apart (slower than any terminal,
// still within the wait), then lets the wait run out so a trailing ESC settles too.
Decoded decode(const std::string& in, bool bytewise)
{
    Replies replies;
    kob::KeyDecoder d;
    kob::keys_init(d, record_reply, &replies);
    int64_t t = 0;
    if (bytewise) {
        for (char c : in)
            feed(d, std::string(1, c), t += 1000);
    } else {
        feed(d, in, t);
    }
    // The wait counts from the latest byte, so the tick is set from the time of that byte. Three
    // bytes sent one by one end at t = 3000, and the tick then comes at 3000 + ESC_WAIT_US, the
    // first moment at which the wait is over.
    kob::keys_tick(d, t + kob::ESC_WAIT_US);
    // A deadline of -1 means nothing is pending. Checked here, it holds for each table case,
    // broken and unfinished sequences included.
    EXPECT_EQ(kob::keys_deadline(d), -1);
    return {drain(d), replies.seqs};
}

struct Case {
    const char* name;
    std::string in;
    // Codes as drain returns them: a plain key is one number, an extended key is 0 and then its
    // scan code. The 0 is all that tells Up (0, 72) from the letter H (72).
    std::vector<int> codes;
    // Empty unless given, so a case that leaves it out also asserts that nothing reached the sink.
    std::vector<std::string> replies = {};
};

// These two must stay above CASES: objects in one source file are initialised in order, and the
// table builds its strings from them.
const std::string LONG_DIGITS(100, '1');
const std::string LONG_TEXT(200, 'x');

// Mouse cases can be checked by hand. An X10 report adds 32 to each value, so "[M !!" is button 0
// at column 1, row 1, and a backquote (96) is 64, the wheel going up. The SGR form writes the same
// numbers in decimal, with a final M for a press and m for a release.
const Case CASES[] = {
    // Cursor keys in normal, application and modified forms.
    {"csi arrows", ESC "[A" ESC "[B" ESC "[C" ESC "[D", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"ss3 arrows", ESC "OA" ESC "OB" ESC "OC" ESC "OD", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"modified arrows",
     ESC "[1;5A" ESC "[1;2B" ESC "[1;3C" ESC "[1;8D",
     {0, 72, 0, 80, 0, 77, 0, 75}},
    {"rxvt modified arrows", ESC "[a" ESC "Ob", {0, 72, 0, 80}},
    {"home end csi ss3", ESC "[H" ESC "[F" ESC "OH" ESC "OF", {0, 71, 0, 79, 0, 71, 0, 79}},
    {"home end modified", ESC "[1;5H" ESC "[1;2F", {0, 71, 0, 79}},
    {"home end tilde", ESC "[1~" ESC "[7~" ESC "[4~" ESC "[8~", {0, 71, 0, 71, 0, 79, 0, 79}},
    {"page keys", ESC "[5~" ESC "[6~" ESC "[5;5~" ESC "[6;2~", {0, 73, 0, 81, 0, 73, 0, 81}},
    {"insert delete", ESC "[2~" ESC "[3~" ESC "[3;2~", {0, 82, 0, 83, 0, 83}},
    // Function keys.
    {"f1-f4 ss3", ESC "OP" ESC "OQ" ESC "OR" ESC "OS", {0, 59, 0, 60, 0, 61, 0, 62}},
    {"f1-f4 modified",
     ESC "[1;2P" ESC "[1;5Q" ESC "[1;3R" ESC "[1;6S",
     {0, 59, 0, 60, 0, 61, 0, 62}},
    {"f1-f5 linux",
     ESC "[[A" ESC "[[B" ESC "[[C" ESC "[[D" ESC "[[E",
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"f1-f5 tilde",
     ESC "[11~" ESC "[12~" ESC "[13~" ESC "[14~" ESC "[15~",
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"f6-f10 tilde",
     ESC "[17~" ESC "[18~" ESC "[19~" ESC "[20~" ESC "[21~",
     {0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
    {"f11 f12", ESC "[23~" ESC "[24~" ESC "[24;5~", {0, 133, 0, 134, 0, 134}},
    {"shift tab", ESC "[Z", {0, 15}},
    // Single bytes.
    {"enter cr and lf", "\r\n", {13, 13}},
    {"backspace del and bs", "\x7f\b", {8, 8}},
    {"tab and ctrl", "\t\x01\x03", {9, 1, 3}},
    {"ctrl-at is extended", "\0"s, {0, 3}},
    {"printable", " aZ1~", {' ', 'a', 'Z', '1', '~'}},
    {"letters sharing scan codes", "HPIQ", {72, 80, 73, 81}},
    {"keypad application mode", ESC "Oq" ESC "OM" ESC "Ok", {'1', 13, '+'}},
    // UTF-8 to CP437.
    {"utf8 latin", "\xc3\xa9\xc2\xa3\xc3\x87", {130, 156, 128}},
    {"utf8 box and greek", "\xe2\x96\x91\xce\xb1\xe2\x95\x90", {176, 224, 205}},
    {"utf8 nbsp", "\xc2\xa0", {255}},
    {"utf8 not in cp437",
     "\xe2\x82\xac"
     "\xf0\x9f\x98\x80"
     "\xe2\x98\xba"
     "a",
     {'a'}},
    {"utf8 overlong dropped",
     "\xe0\x83\xa9"
     "\xc1\x81"
     "a",
     {'a'}},
    {"utf8 broken",
     "\xa9x"
     "\xc3x"
     "\xff"
     "\xe2\x96y",
     {'x', 'x', 'y'}},
    // Alt and Escape.
    {"alt printable", ESC "x" ESC "1" ESC "[", {'x', '1', '['}},
    {"alt utf8", ESC "\xc3\xa9", {130}},
    {"alt enter", ESC "\r", {13}},
    {"lone esc", ESC, {27}},
    {"esc esc", ESC ESC, {27, 27}},
    {"esc before a key", ESC ESC "[A", {27, 0, 72}},
    // Unknown or broken sequences disappear whole.
    {"unknown csi",
     "a" ESC "[99;99z" ESC "[1 q" ESC "[>1;2c"
     "b",
     {'a', 'b'},
     {ESC "[99;99z", ESC "[1 q", ESC "[>1;2c"}},
    {"unknown tilde and ss3",
     ESC "[99~" ESC "Oz"
         "b",
     {'b'},
     {ESC "[99~"}},
    {"csi cut by control", ESC "[1;5\rX", {13, 'X'}},
    {"csi cut by esc", ESC "[12" ESC "[B", {0, 80}},
    {"unfinished csi", ESC "[12;", {}},
    {"over-long csi", ESC "[" + LONG_DIGITS + "A" + "x", {'x'}},
    {"osc bel",
     ESC "]11;rgb:0000/0000/0000\x07"
         "a",
     {'a'},
     {ESC "]11;rgb:0000/0000/0000\x07"}},
    {"osc st", ESC "]0;title" ESC "\\b", {'b'}, {ESC "]0;title" ESC "\\"}},
    {"dcs apc pm sos",
     ESC "P1$r0m" ESC "\\" ESC "_Gi=1;OK" ESC "\\" ESC "^x" ESC "\\" ESC "Xy" ESC "\\"
         "c",
     {'c'},
     {ESC "P1$r0m" ESC "\\", ESC "_Gi=1;OK" ESC "\\", ESC "^x" ESC "\\", ESC "Xy" ESC "\\"}},
    {"string cut by esc", ESC "]abc" ESC "[A", {0, 72}},
    // An introducer with only an ESC after it was Alt+Shift+P (or Alt+]...), then a key.
    {"alt introducer then escape", ESC "P" ESC, {'P', 27}},
    {"alt introducers then escapes", ESC "]" ESC ESC "_" ESC, {']', 27, '_', 27}},
    {"alt introducer then arrow", ESC "P" ESC "[A", {'P', 0, 72}},
    {"alt introducer then alt key", ESC "X" ESC "x", {'X', 'x'}},
    {"empty dcs", ESC "P" ESC "\\", {}, {ESC "P" ESC "\\"}},
    {"unfinished string", ESC "]abc", {}},
    {"over-long osc", ESC "]" + LONG_TEXT + "\x07" + "q", {'q'}},
    // Mouse reports and paste.
    // The first button pressed is a click on its cell, the wheel is Up and Down; the rest of
    // what a mouse reports is swallowed.
    {"x10 mouse",
     ESC "[M !!" ESC "[M" ESC "\xff\x7f" ESC "[M`##" ESC "[Ma##" ESC "[M#!!"
         "z",
     {kob::click_code(1, 1), 0, 72, 0, 80, 'z'}},
    {"sgr click", ESC "[<0;10;5M" ESC "[<0;10;5m", {kob::click_code(10, 5)}},
    {"sgr click with modifiers",
     ESC "[<4;1;1M" ESC "[<16;80;25M",
     {kob::click_code(1, 1), kob::click_code(80, 25)}},
    {"sgr wheel", ESC "[<64;3;4M" ESC "[<65;3;4M" ESC "[<64;3;4m", {0, 72, 0, 80}},
    {"sgr other buttons, drags and sideways wheel",
     ESC "[<1;2;2M" ESC "[<2;2;2M" ESC "[<32;2;2M" ESC "[<35;2;2M" ESC "[<66;2;2M" ESC "[<67;2;2M",
     {}},
    {"sgr beside the screen or malformed",
     ESC "[<0;81;1M" ESC "[<0;1;26M" ESC "[<0;0;0M" ESC "[<0;5M" ESC "[<0;5;5;5M",
     {}},
    {"bracketed paste",
     ESC "[200~"
         "ab\rc" ESC "[201~",
     {'a', 'b', 13, 'c'}},
    // Replies to queries go to the sink only.
    {"da1 reply", ESC "[?62;22c", {}, {ESC "[?62;22c"}},
    {"decrqm reply", ESC "[?2026;2$y", {}, {ESC "[?2026;2$y"}},
    {"cursor report", ESC "[12;40R", {}, {ESC "[12;40R"}},
    {"replies between keys",
     "1" ESC "[?1;2c"
     "2" ESC "[25;80R" ESC "[A",
     {'1', '2', 0, 72},
     {ESC "[?1;2c", ESC "[25;80R"}},
};

class KeysTable : public testing::TestWithParam<Case> {};

// Each sequence arrives complete in a single call, so nothing but a trailing unfinished one
// depends on the wait.
TEST_P(KeysTable, WholeRead)
{
    Decoded got = decode(GetParam().in, false);
    EXPECT_EQ(got.codes, GetParam().codes);
    EXPECT_EQ(got.replies, GetParam().replies);
}

// The same results are expected when each byte comes in its own call, so the decoder has to keep
// its place in a sequence, a UTF-8 character or a mouse report from one call to the next.
TEST_P(KeysTable, OneBytePerRead)
{
    Decoded got = decode(GetParam().in, true);
    EXPECT_EQ(got.codes, GetParam().codes);
    EXPECT_EQ(got.replies, GetParam().replies);
}

std::string case_name(const testing::TestParamInfo<Case>& info)
{
    std::string s = info.param.name;
    // GoogleTest takes only letters, digits and underscores here, and names must be unique: "f1-f4
    // ss3" becomes "f1_f4_ss3", so two cases may not differ in punctuation alone. The cast is
    // needed because isalnum is undefined for negative char values.
    for (char& c : s)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Sequences, KeysTable, testing::ValuesIn(CASES), case_name);

// ---- the Escape wait ----

// In a terminal larger than 80x25 the screen is centred: a click counts on its cells only,
// counted from its own corner; while the terminal is too small for it, only the wheel works.
TEST(KeysMouse, ClicksAreOnTheCentredScreen)
{
    struct Click {
        int x, y;  // terminal cell, 1-based
        int code;  // -1 for none
    };
    // With margins of 10 columns and 2 rows the screen covers columns 11 to 90 and rows 3 to 27.
    // Terminal cell (50, 10) is therefore screen cell (40, 8), and the last four entries each lie
    // one cell outside a different edge.
    const Click clicks[] = {
        {11, 3, kob::click_code(1, 1)},
        {90, 27, kob::click_code(80, 25)},
        {50, 10, kob::click_code(40, 8)},
        {10, 3, -1},
        {11, 2, -1},
        {91, 27, -1},
        {90, 28, -1},
    };
    kob::KeyDecoder d;
    kob::keys_init(d);
    kob::keys_set_screen(d, 10, 2, true);
    for (const Click& c : clicks) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        feed(d, ESC "[<0;" + std::to_string(c.x) + ";" + std::to_string(c.y) + "M", 0);
        EXPECT_EQ(drain(d), c.code < 0 ? std::vector<int>{} : std::vector<int>{c.code});
    }
    // With the last argument false the click on (5, 5) gives nothing, though it would be a valid
    // cell with no margins; the wheel still gives Down.
    kob::keys_set_screen(d, 0, 0, false);
    feed(d, ESC "[<0;5;5M" ESC "[<65;5;5M", 0);
    EXPECT_EQ(drain(d), (std::vector<int>{0, 80}));
}

TEST(KeysTiming, LoneEscSettlesOnlyWhenTheWaitIsOver)
{
    kob::KeyDecoder d;
    kob::keys_init(d);
    EXPECT_EQ(kob::keys_deadline(d), -1);
    feed(d, ESC, 1000);
    EXPECT_EQ(kob::keys_deadline(d), 1000 + kob::ESC_WAIT_US);
    // One microsecond early changes nothing: no key is ready and the deadline has not moved. The
    // wait is over exactly at the deadline, not after it.
    kob::keys_tick(d, 1000 + kob::ESC_WAIT_US - 1);
    EXPECT_FALSE(kob::keys_ready(d));
    EXPECT_EQ(kob::keys_deadline(d), 1000 + kob::ESC_WAIT_US);
    kob::keys_tick(d, 1000 + kob::ESC_WAIT_US);
    EXPECT_EQ(drain(d), (std::vector<int>{27}));
    EXPECT_EQ(kob::keys_deadline(d), -1);
}

TEST(KeysTiming, SequenceCompletedWithinTheWaitIsAKey)
{
    kob::KeyDecoder d;
    kob::keys_init(d);
    feed(d, ESC, 0);
    kob::keys_tick(d, kob::ESC_WAIT_US - 1);
    feed(d, "[A", kob::ESC_WAIT_US - 1);
    EXPECT_EQ(drain(d), (std::vector<int>{0, 72}));
    EXPECT_EQ(kob::keys_deadline(d), -1);
}

// Once the wait is over the ESC was the Escape key, and "[A" is what the user typed next.
TEST(KeysTiming, BytesAfterTheWaitAreTypedKeys)
{
    // The end of the wait must be noticed by keys_feed itself as well as by keys_tick, since bytes
    // may arrive late with no tick in between. Both orders have to give the same three keys.
    for (bool tick_first : {false, true}) {
        kob::KeyDecoder d;
        kob::keys_init(d);
        feed(d, ESC, 0);
        if (tick_first)
            kob::keys_tick(d, kob::ESC_WAIT_US);
        feed(d, "[A", kob::ESC_WAIT_US);
        EXPECT_EQ(drain(d), (std::vector<int>{27, '[', 'A'})) << "tick_first " << tick_first;
    }
}

// The gaps are 20 ms each, so this relies on ESC_WAIT_US being more than 20000. The deadline check
// shows that the second feed restarted the wait.
TEST(KeysTiming, WaitCountsFromTheLatestByte)
{
    kob::KeyDecoder d;
    kob::keys_init(d);
    feed(d, ESC "[", 0);
    feed(d, "1;", 20000);
    EXPECT_EQ(kob::keys_deadline(d), 20000 + kob::ESC_WAIT_US);
    kob::keys_tick(d, 40000);
    feed(d, "5A", 40000);
    EXPECT_EQ(drain(d), (std::vector<int>{0, 72}));
}

TEST(KeysTiming, EscEscGivesOneEscapeAtOnceAndWaitsForTheSecond)
{
    kob::KeyDecoder d;
    kob::keys_init(d);
    // The second ESC may still begin an Alt key or a sequence, so only the first is given out. The
    // x then uses up the second, and no further 27 appears.
    feed(d, ESC ESC, 500);
    EXPECT_EQ(drain(d), (std::vector<int>{27}));
    EXPECT_EQ(kob::keys_deadline(d), 500 + kob::ESC_WAIT_US);
    feed(d, "x", 600);  // Alt+x
    EXPECT_EQ(drain(d), (std::vector<int>{'x'}));
}

TEST(KeysTiming, UnfinishedSequenceIsDroppedAfterTheWait)
{
    kob::KeyDecoder d;
    kob::keys_init(d);
    feed(d, ESC "[1;5", 0);
    // The tick discards all five bytes, with no Escape key given for them, and the decoder starts
    // afresh: the A that would have completed Ctrl+Up is now a plain letter.
    kob::keys_tick(d, kob::ESC_WAIT_US);
    feed(d, "A", kob::ESC_WAIT_US);
    EXPECT_EQ(drain(d), (std::vector<int>{'A'}));
}

// ---- the output queue ----

TEST(KeysQueue, FullQueueDropsFurtherKeys)
{
    kob::KeyDecoder d;
    kob::keys_init(d);
    // Forty keys more than the queue holds. The full capacity must be usable, and once drained the
    // queue must take keys again.
    feed(d, std::string(kob::KEYS_QUEUE_MAX + 40, 'a'), 0);
    EXPECT_EQ(drain(d), std::vector<int>(kob::KEYS_QUEUE_MAX, 'a'));
    feed(d, "b", 0);
    EXPECT_EQ(drain(d), (std::vector<int>{'b'}));
}

// An extended key that does not fit is dropped whole: a 0 left alone would turn the next key
// into a scan code.
TEST(KeysQueue, ExtendedKeyIsNeverSplit)
{
    kob::KeyDecoder d;
    kob::keys_init(d);
    // One slot is left and the arrow needs two, so the count must stay at KEYS_QUEUE_MAX - 1 with
    // an 'a' at the end.
    feed(d, std::string(kob::KEYS_QUEUE_MAX - 1, 'a') + ESC "[A", 0);
    std::vector<int> got = drain(d);
    ASSERT_EQ(got.size(), kob::KEYS_QUEUE_MAX - 1);
    EXPECT_EQ(got.back(), 'a');
    feed(d, ESC "[B", 0);
    EXPECT_EQ(drain(d), (std::vector<int>{0, 80}));
}

TEST(KeysQueue, ReadsAcrossTheRingWrap)
{
    kob::KeyDecoder d;
    kob::keys_init(d);
    // Each round puts in and takes out 202 codes, 606 in all, without a new keys_init, so the read
    // and write positions move on through the ring. The queue has to hold at least 202 for this to
    // work.
    for (int round = 0; round < 3; ++round) {
        feed(d, std::string(200, 'a') + ESC "[6~", 0);
        std::vector<int> want(200, 'a');
        want.insert(want.end(), {0, 81});
        EXPECT_EQ(drain(d), want) << "round " << round;
    }
    EXPECT_FALSE(kob::keys_ready(d));
    EXPECT_EQ(kob::keys_read(d), -1);
}

// With no callback a reply must still be recognised and swallowed whole; otherwise its bytes would
// show up as typed keys around the x.
TEST(KeysSink, RepliesWithoutASinkAreDropped)
{
    kob::KeyDecoder d;
    kob::keys_init(d);
    feed(d,
         ESC
         "[?62;22c"
         "x" ESC "]11;rgb:0/0/0\x07",
         0);
    EXPECT_EQ(drain(d), (std::vector<int>{'x'}));
}

}  // namespace
