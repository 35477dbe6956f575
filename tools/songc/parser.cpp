// Song source parser: one pass over the lines, building the Song as it goes,
// then a second pass that resolves names (patterns may use tracks defined later,
// the order list may name patterns defined later).
#include "parser.h"

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

namespace kob {
namespace {

// A first word from this set closes an open track or pattern. A directive handled in
// Parser::directive but absent here would be read as a row or a channel line while a block is
// open.
const std::set<std::string> kKeywords = {"title",      "speed", "tempo",   "global", "channel",
                                         "instrument", "track", "pattern", "order"};

// A pattern line before its names are resolved.
struct PendingRef {
    std::string channel, track;
    int transpose = 0;
    int line = 0;
};

// One name from an order line. It waits for the whole source to be read, and its line is kept so
// that a missing pattern is reported where it was named.
struct PendingOrder {
    std::string pattern;
    int line = 0;
};

// Splits a line into words; "quoted text" is one word (without the quotes).
// A ';' starts a comment, and so does a '#' at the start of the line.
bool split_words(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    // A blank line gives npos, which is not below line.size(), so the loop is skipped and the
    // result is no words rather than an error.
    size_t i = line.find_first_not_of(" \t\r");
    // Only a leading '#' counts, because further along it belongs to notes such as C#4.
    if (i != std::string::npos && line[i] == '#')
        return true;
    while (i < line.size()) {
        char c = line[i];
        if (c == ';')
            break;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Quotes work only where a word begins. Blanks and ';' between them are kept as text, and
        // "" gives an empty word, so later code can't assume that words have characters.
        if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                error = "unterminated quoted text";
                return false;
            }
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        // A ';' ends the word without being consumed, so the next turn of the loop sees it and
        // drops the rest of the line.
        size_t end = line.find_first_of(" \t\r;", i);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(i, end - i));
        i = end;
    }
    return true;
}

// Accepts the word only when strtol uses all of it, so "12x" fails. Base 10 makes "08" eight, and
// a leading '+' is allowed, which transposes written as +N need. On failure value is left alone.
bool parse_int(const std::string& word, int& value)
{
    // For an empty word strtol stops at the terminating zero straight away, which the test below
    // would take for a valid 0.
    if (word.empty())
        return false;
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    if (*end != '\0')
        return false;
    value = static_cast<int>(v);
    return true;
}

// The same whole-word rule as parse_int, with fractions allowed. Here value is overwritten even
// when a non-empty word is refused, so use it only after true.
bool parse_number(const std::string& word, double& value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return *end == '\0';
}

// Returns -1 for anything else; callers must test for that before they combine digits.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// True for any mix of dots and dashes, and for an empty word too, so the callers check the length
// as well.
bool is_blank_field(const std::string& word)
{
    return word.find_first_not_of(".-") == std::string::npos;
}

// "C-4", "C#4", "---" or "...", "^^^" (note cut).
std::string parse_note(const std::string& word, uint8_t& note)
{
    // Two characters for each semitone, counted from C: "A-" starts at offset 18 and so is
    // semitone 9.
    static const char* kNames = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (word.size() == 3 && is_blank_field(word)) {
        note = kNoNote;
        return "";
    }
    if (word == "^^^" || word == "^^") {
        note = kNoteCut;
        return "";
    }
    if (word.size() == 3 && word[2] >= '0' && word[2] <= '9') {
        std::string name = word.substr(0, 2);
        for (int s = 0; s < 12; ++s) {
            if (name == std::string(kNames + 2 * s, 2)) {
                int octave = word[2] - '0';
                if (octave > 7)
                    return "octave " + word.substr(2) + " is out of range (0-7)";
                // The octave goes in the high four bits and the semitone in the low four: C#4
                // becomes 4 << 4 | 1 = 0x41. resolve_patterns unpacks the same form.
                note = static_cast<uint8_t>(octave << 4 | s);
                return "";
            }
        }
    }
    return "unknown note '" + word + "' (write C-4, C#4, --- or ^^^)";
}

// Like the other field parsers, returns an empty text on success and otherwise a message, to which
// track_row adds the file and line. Instrument 0 stands for a blank field, which is why a written
// 00 is refused.
std::string parse_instrument_field(const std::string& word, uint8_t& instrument)
{
    if (word.size() == 2 && is_blank_field(word)) {
        instrument = 0;
        return "";
    }
    int v = 0;
    if (word.size() != 2 || !parse_int(word, v))
        return "bad instrument '" + word + "' (write 01-99 or ..)";
    if (v < 1)
        return "instrument 00 is out of range (01-99)";
    instrument = static_cast<uint8_t>(v);
    return "";
}

std::string parse_volume_field(const std::string& word, int& volume)
{
    if (word.size() == 2 && is_blank_field(word)) {
        // No volume given. It can't be 0, since 00 is a volume a row may ask for.
        volume = -1;
        return "";
    }
    int v = 0;
    if (word.size() != 2 || !parse_int(word, v))
        return "bad volume '" + word + "' (write 00-64 or ..)";
    if (v > 64)
        return "volume " + word + " is out of range (00-64)";
    volume = v;
    return "";
}

// Letters are numbered from A = 1, leaving command 0 for a blank field: "J37" gives command 10 and
// info 0x37. The letter must be upper case, while the hex digits may be either.
std::string parse_effect_field(const std::string& word, uint8_t& command, uint8_t& info)
{
    if (word.size() == 3 && is_blank_field(word)) {
        command = 0;
        info = 0;
        return "";
    }
    if (word.size() != 3)
        return "bad effect '" + word + "' (write a letter and two hex digits, or ...)";
    char letter = word[0];
    if (letter < 'A' || letter > 'Z')
        return "unknown effect letter '" + word.substr(0, 1) + "'";
    int hi = hex_digit(word[1]), lo = hex_digit(word[2]);
    if (hi < 0 || lo < 0)
        return "bad effect value '" + word.substr(1) + "' (two hex digits)";
    command = static_cast<uint8_t>(letter - 'A' + 1);
    info = static_cast<uint8_t>(hi << 4 | lo);
    // The length of the order list isn't known yet, and -1 turns off the test of B jumps.
    // check_tracks repeats the check with the real length.
    return check_effect(command, info, -1);
}

// Holds the state of one parse. run feeds it the lines, and the newest track or pattern is the one
// at the back of its list in song_. References between them are stored as indexes by resolve, once
// every name is known. The first failure ends the parse and leaves song_ partly built.
class Parser {
public:
    Parser(const std::string& file, Song& song, std::string& error)
        : file_(file), song_(song), error_(error)
    {
    }

    bool run(const std::string& text);

private:
    // Always returns false, so a caller can report and give up in one statement.
    bool fail(int line, const std::string& message)
    {
        error_ = file_ + ":" + std::to_string(line) + ": " + message;
        return false;
    }
    bool directive(const std::vector<std::string>& w, int line);
    bool set_int(const std::vector<std::string>& w, int line, int lo, int hi, int& target);
    bool add_channel(const std::vector<std::string>& w, int line);
    bool add_instrument(const std::vector<std::string>& w, int line);
    bool start_track(const std::vector<std::string>& w, int line);
    bool track_row(const std::vector<std::string>& w, int line);
    bool finish_track();
    bool start_pattern(const std::vector<std::string>& w, int line);
    bool pattern_line(const std::vector<std::string>& w, int line);
    bool add_order(const std::vector<std::string>& w, int line);
    bool resolve();
    bool resolve_patterns();
    bool resolve_order();
    bool check_tracks();
    int find_channel(const std::string& name) const;
    int find_track(const std::string& name) const;
    int find_pattern(const std::string& name) const;

    enum class Block { None, Track, Pattern };

    // These three refer to the caller's objects, which must outlive the parser.
    const std::string& file_;
    Song& song_;
    std::string& error_;
    // Decides how a line that doesn't start with a keyword is read: as a track row, as a channel
    // line of a pattern, or, with None, as an unknown directive.
    Block block_ = Block::None;
    int rows_ = 0;                                       // rows read into the current track
    std::vector<std::vector<PendingRef>> pending_refs_;  // per pattern
    std::vector<PendingOrder> pending_order_;
};

// Splits the text into lines and hands each one to the open block or to directive. Names are
// resolved only after the last line, so definitions may come in any order.
bool Parser::run(const std::string& text)
{
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        // Counted before blank and comment lines are skipped, so that messages give the line
        // number an editor shows.
        ++line;
        std::vector<std::string> words;
        std::string why;
        if (!split_words(raw, words, why))
            return fail(line, why);
        if (words.empty())
            continue;
        bool keyword = kKeywords.count(words[0]) > 0;
        if (block_ == Block::Track && !keyword) {
            if (!track_row(words, line))
                return false;
            continue;
        }
        if (block_ == Block::Pattern && !keyword) {
            if (!pattern_line(words, line))
                return false;
            continue;
        }
        // A keyword ends the block before it, so a track's row count is checked before the
        // directive can start another track and reset rows_.
        if (!finish_track())
            return false;
        block_ = Block::None;
        if (!directive(words, line))
            return false;
    }
    // No keyword follows the last track of the source, so its row count is checked here.
    if (!finish_track())
        return false;
    return resolve();
}

bool Parser::directive(const std::vector<std::string>& w, int line)
{
    const std::string& key = w[0];
    if (key == "title") {
        if (w.size() != 2)
            return fail(line, "title takes one quoted text");
        // S3M keeps the title in 28 bytes, the last of them for the terminating zero.
        if (w[1].size() > 27)
            return fail(line, "title is longer than 27 characters");
        song_.title = w[1];
        return true;
    }
    if (key == "speed")
        return set_int(w, line, 1, 32, song_.speed);
    // The lower limit is the one check_effect sets for the T effect, where T21 is hex for 33.
    if (key == "tempo")
        return set_int(w, line, 33, 255, song_.tempo);
    if (key == "global")
        return set_int(w, line, 1, 64, song_.global_volume);
    if (key == "channel")
        return add_channel(w, line);
    if (key == "instrument")
        return add_instrument(w, line);
    if (key == "track")
        return start_track(w, line);
    if (key == "pattern")
        return start_pattern(w, line);
    if (key == "order")
        return add_order(w, line);
    return fail(line, "unknown directive '" + key + "'");
}

// Both limits are allowed values, and target changes only when the number passes. A directive
// given again replaces the earlier value.
bool Parser::set_int(const std::vector<std::string>& w, int line, int lo, int hi, int& target)
{
    int v = 0;
    if (w.size() != 2 || !parse_int(w[1], v))
        return fail(line, w[0] + " takes one number");
    if (v < lo || v > hi)
        return fail(line, w[0] + " " + w[1] + " is out of range (" + std::to_string(lo) + "-" +
                              std::to_string(hi) + ")");
    target = v;
    return true;
}

bool Parser::add_channel(const std::vector<std::string>& w, int line)
{
    int pan = 0;
    if (w.size() != 3 || !parse_int(w[2], pan))
        return fail(line, "write: channel NAME PAN (pan 0-15)");
    if (pan < 0 || pan > 15)
        return fail(line, "pan " + w[2] + " is out of range (0-15)");
    // A pattern line begins with the channel name, so a channel called "track", say, would end the
    // pattern instead of adding to it.
    if (kKeywords.count(w[1]))
        return fail(line, "channel name '" + w[1] + "' is a keyword");
    if (find_channel(w[1]) >= 0)
        return fail(line, "channel '" + w[1] + "' is defined twice");
    if (static_cast<int>(song_.channels.size()) == kMaxChannels)
        return fail(line, "more than " + std::to_string(kMaxChannels) + " channels");
    song_.channels.push_back({w[1], pan});
    return true;
}

bool Parser::add_instrument(const std::vector<std::string>& w, int line)
{
    if (w.size() < 4)
        return fail(line, "write: instrument NN NAME WAVE key=value ...");
    Recipe r;
    r.line = line;
    // parse_int runs first and fills r.slot, which the range tests after it read.
    if (!parse_int(w[1], r.slot) || r.slot < 1 || r.slot > kMaxInstruments)
        return fail(line, "instrument number " + w[1] + " is out of range (01-99)");
    for (const Recipe& other : song_.instruments)
        if (other.slot == r.slot)
            return fail(line, "instrument " + w[1] + " is defined twice");
    if (w[2].size() > 27)
        return fail(line, "instrument name is longer than 27 characters");
    r.name = w[2];
    r.wave = w[3];
    for (size_t i = 4; i < w.size(); ++i) {
        size_t eq = w[i].find('=');
        double v = 0;
        // Checks only the form and the number. "decay=" fails because parse_number refuses an
        // empty word, while the name of the key isn't looked at here.
        if (eq == std::string::npos || !parse_number(w[i].substr(eq + 1), v))
            return fail(line, "bad setting '" + w[i] + "' (write key=number)");
        r.params[w[i].substr(0, eq)] = v;
    }
    // Keeps the instruments in ascending slot order however the source lists them. synthesise_all
    // in main.cpp relies on it: it takes the last slot as the number of samples, so slots 5 and 2
    // must end up as 2, 5 to give five.
    auto at = song_.instruments.begin();
    while (at != song_.instruments.end() && at->slot < r.slot)
        ++at;
    song_.instruments.insert(at, r);
    return true;
}

// The track is stored before it has any rows. track_row then fills the one at the back of the
// list, and finish_track checks that it got them all.
bool Parser::start_track(const std::vector<std::string>& w, int line)
{
    if (w.size() != 2)
        return fail(line, "write: track NAME");
    if (find_track(w[1]) >= 0)
        return fail(line, "track '" + w[1] + "' is defined twice");
    Track t;
    t.name = w[1];
    t.line = line;
    song_.tracks.push_back(t);
    block_ = Block::Track;
    rows_ = 0;
    return true;
}

// A row: optional row number, then note, instrument, volume, effect; trailing
// fields may be left out.
bool Parser::track_row(const std::vector<std::string>& w, int line)
{
    size_t i = 0;
    // Notes start with a letter, a dash, a dot or '^', so a leading digit can only be a row
    // number. It is optional, but when present it must equal the rows read so far, counted from 0,
    // which shows up a lost or doubled row.
    if (!w.empty() && std::isdigit(static_cast<unsigned char>(w[0][0]))) {
        int number = 0;
        if (!parse_int(w[0], number) || number != rows_)
            return fail(line, "row number " + w[0] + " should be " + std::to_string(rows_));
        i = 1;
    }
    if (i >= w.size())
        return fail(line, "expected a row like 'C-4 01 40 J37'");
    if (w.size() - i > 4)
        return fail(line, "too many fields in the row (note, instrument, volume, effect)");
    const Track& track = song_.tracks.back();
    // Must come before rows is indexed below: at this point rows_ is one past the last row.
    if (rows_ == kRowsPerPattern)
        return fail(track.line, "track '" + track.name + "' has more than 64 rows");
    Cell& cell = song_.tracks.back().rows[rows_];
    // Kept for check_tracks, which runs after the whole source is read and still has to name the
    // line of a bad row.
    song_.tracks.back().lines[rows_] = line;
    std::string why = parse_note(w[i], cell.note);
    // Each field is parsed only if those before it were good, so the leftmost error is the one
    // reported. Fields left out keep what a new Cell holds.
    if (why.empty() && i + 1 < w.size())
        why = parse_instrument_field(w[i + 1], cell.instrument);
    if (why.empty() && i + 2 < w.size())
        why = parse_volume_field(w[i + 2], cell.volume);
    if (why.empty() && i + 3 < w.size())
        why = parse_effect_field(w[i + 3], cell.command, cell.info);
    if (!why.empty())
        return fail(line, why);
    ++rows_;
    return true;
}

// Does nothing unless a track is open, so run can call it before every directive and again at the
// end. A short track is reported at the line that opened it.
bool Parser::finish_track()
{
    if (block_ != Block::Track)
        return true;
    block_ = Block::None;
    const Track& t = song_.tracks.back();
    if (rows_ != kRowsPerPattern)
        return fail(t.line, "track '" + t.name + "' has " + std::to_string(rows_) +
                                " rows, a pattern has 64");
    return true;
}

bool Parser::start_pattern(const std::vector<std::string>& w, int line)
{
    if (w.size() != 2)
        return fail(line, "write: pattern NAME");
    if (find_pattern(w[1]) >= 0)
        return fail(line, "pattern '" + w[1] + "' is defined twice");
    Pattern p;
    p.name = w[1];
    p.line = line;
    song_.patterns.push_back(p);
    // Grows together with song_.patterns, so that resolve_patterns can use one index for both.
    pending_refs_.emplace_back();
    block_ = Block::Pattern;
    return true;
}

// "CHANNEL TRACK [+N|-N]"
bool Parser::pattern_line(const std::vector<std::string>& w, int line)
{
    if (w.size() < 2 || w.size() > 3)
        return fail(line, "write: CHANNEL TRACK [+semitones]");
    // Only the names are stored, as the channel or track may be defined further down.
    PendingRef ref{w[0], w[1], 0, line};
    if (w.size() == 3 &&
        (!parse_int(w[2], ref.transpose) || ref.transpose < -48 || ref.transpose > 48))
        return fail(line, "bad transpose '" + w[2] + "' (write +N or -N semitones)");
    pending_refs_.back().push_back(ref);
    return true;
}

// Several order lines add up to one list, in the order they are written.
bool Parser::add_order(const std::vector<std::string>& w, int line)
{
    if (w.size() < 2)
        return fail(line, "write: order PATTERN PATTERN ...");
    for (size_t i = 1; i < w.size(); ++i)
        pending_order_.push_back({w[i], line});
    return true;
}

bool Parser::resolve()
{
    if (song_.channels.empty())
        return fail(1, "the song has no channels");
    if (!resolve_patterns() || !resolve_order())
        return false;
    return check_tracks();
}

bool Parser::resolve_patterns()
{
    for (size_t p = 0; p < song_.patterns.size(); ++p) {
        for (const PendingRef& ref : pending_refs_[p]) {
            TrackRef r;
            r.channel = find_channel(ref.channel);
            r.track = find_track(ref.track);
            r.transpose = ref.transpose;
            if (r.channel < 0)
                return fail(ref.line, "unknown channel '" + ref.channel + "'");
            if (r.track < 0)
                return fail(ref.line, "unknown track '" + ref.track + "'");
            // Compares with the references already accepted for this pattern, so the second
            // mention of a channel is the one reported.
            for (const TrackRef& other : song_.patterns[p].tracks)
                if (other.channel == r.channel)
                    return fail(ref.line, "channel '" + ref.channel + "' is given twice");
            for (const Cell& c : song_.tracks[r.track].rows) {
                // Codes from kNoteCut upwards are no octave and semitone, and transposing leaves
                // them alone.
                if (c.note >= kNoteCut)
                    continue;
                // Semitones counted from C-0, of which octaves 0-7 hold 96. C-4 is 4 * 12 = 48, so
                // -48 brings it to 0 and is accepted, while +48 gives 96 and is refused.
                int n = (c.note >> 4) * 12 + (c.note & 15) + r.transpose;
                if (n < 0 || n >= 8 * 12)
                    return fail(ref.line, "transposing '" + ref.track + "' leaves octaves 0-7");
            }
            song_.patterns[p].tracks.push_back(r);
        }
    }
    return true;
}

bool Parser::resolve_order()
{
    if (pending_order_.empty())
        return fail(1, "the song has no order list");
    // 253 entries, the 255 end marker and even padding keep OrdNum within 254.
    if (pending_order_.size() > 253)
        return fail(pending_order_.back().line, "the order list is longer than 253");
    for (const PendingOrder& o : pending_order_) {
        int p = find_pattern(o.pattern);
        if (p < 0)
            return fail(o.line, "order names a missing pattern '" + o.pattern + "'");
        // Stores the index of the pattern, so a pattern named twice is played twice without being
        // copied.
        song_.order.push_back(p);
    }
    return true;
}

// Checks what needs the whole song: instruments exist, jumps stay in the order list.
bool Parser::check_tracks()
{
    // Goes through all tracks, including those that no pattern uses.
    for (const Track& t : song_.tracks) {
        for (int row = 0; row < kRowsPerPattern; ++row) {
            const Cell& c = t.rows[row];
            std::string where = "track '" + t.name + "' row " + std::to_string(row) + ": ";
            if (c.instrument != 0) {
                bool found = false;
                for (const Recipe& r : song_.instruments)
                    found = found || r.slot == c.instrument;
                if (!found)
                    return fail(t.lines[row], where + "instrument " + std::to_string(c.instrument) +
                                                  " is out of range (not defined)");
            }
            if (c.command != 0) {
                // The second check of this effect; what can be new here is a B jump beyond the
                // order list, now that its length is known.
                std::string why =
                    check_effect(c.command, c.info, static_cast<int>(song_.order.size()));
                if (!why.empty())
                    return fail(t.lines[row], where + why);
            }
        }
    }
    return true;
}

// Returns the index that a TrackRef stores, or -1. add_channel refuses duplicates by this same
// search, so the first match is the only one.
int Parser::find_channel(const std::string& name) const
{
    for (size_t i = 0; i < song_.channels.size(); ++i)
        if (song_.channels[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int Parser::find_track(const std::string& name) const
{
    for (size_t i = 0; i < song_.tracks.size(); ++i)
        if (song_.tracks[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int Parser::find_pattern(const std::string& name) const
{
    for (size_t i = 0; i < song_.patterns.size(); ++i)
        if (song_.patterns[i].name == name)
            return static_cast<int>(i);
    return -1;
}

std::string hex2(uint8_t v)
{
    const char* digits = "0123456789ABCDEF";
    return std::string(1, digits[v >> 4]) + digits[v & 15];
}

// The high digit selects the sub-effect and the low digit is its value: SD3 has sub 0xD and x 3.
// S00 doesn't get here, because check_effect has already refused it as a use of effect memory.
std::string check_s_effect(uint8_t info)
{
    int sub = info >> 4, x = info & 15;
    switch (sub) {
    case 0x1:
    case 0x3:
    case 0x4:
    case 0x8:
    case 0xB:
    case 0xE: return "";
    case 0xC: return x == 0 ? "SC0 is read differently by players; cut after 1 tick or more" : "";
    case 0xD: return x == 0 ? "SD0 is read differently by players; delay by 1 tick or more" : "";
    default:
        return "S" + hex2(info) +
               " is not played the same everywhere; use S1x S3x S4x S8x SBx SCx SDx SEx";
    }
}

std::string check_d_effect(uint8_t info)
{
    int x = info >> 4, y = info & 15;
    if (info == 0x0F || info == 0xF0)
        return "D0F and DF0 slide on tick 0 in some players only; use D0E or DE0";
    // One digit must be 0, or one must be 15, which marks a fine slide. D30, D04, D3F and DF4
    // pass, while D34 is refused.
    if (x != 0 && y != 0 && x != 15 && y != 15)
        return "D" + hex2(info) + " slides both ways; write Dx0, D0y, DxF or DFy";
    return "";
}

}  // namespace

// Returns an empty text for an effect that may be used, otherwise the reason against it.
// order_count is the length of the order list, or negative while that is unknown.
std::string check_effect(uint8_t command, uint8_t info, int order_count)
{
    char letter = static_cast<char>('A' + command - 1);
    std::string name = std::string(1, letter) + hex2(info);
    // For these letters a value of 00 means "repeat the last value" and is refused below. The
    // others, such as B00 and C00, take 0 as a plain value.
    static const std::string kMemory = "DEFGHIJKLOQRSU";
    if (std::string("MNPWYZ").find(letter) != std::string::npos)
        return "effect letter '" + std::string(1, letter) + "' is unknown to Scream Tracker 3";
    // This list and the one above cover A to Z between them, so only a command outside 1-26 is
    // caught here.
    if (std::string("ABCDEFGHIJKLOQRSTUVX").find(letter) == std::string::npos)
        return "unknown effect letter '" + std::string(1, letter) + "'";
    if (info == 0 && kMemory.find(letter) != std::string::npos)
        return name + " reuses effect memory, which players keep differently; write the value";
    switch (letter) {
    case 'A': return info > 0x80 ? "A" + hex2(info) + " is out of range (A01-A80)" : "";
    case 'B':
        // Order positions count from 0: with 5 entries B04 reaches the last one and B05 is
        // refused.
        return order_count >= 0 && info >= order_count
                   ? name + " jumps past the end of the order list"
                   : "";
    case 'C':
        // The two hex digits are read as a decimal row, so C63 is row 63. C1A fails on its low
        // digit. C64 passes both digit tests and is stopped only by the last one, as a pattern
        // ends at row 63.
        return (info >> 4) > 6 || (info & 15) > 9 || info > 0x63
                   ? name + " is not a row number (C00-C63, decimal)"
                   : "";
    case 'D':
    case 'K':
    case 'L': return check_d_effect(info);
    case 'Q': return (info & 15) == 0 ? name + " never retriggers; use Qx1 or more" : "";
    case 'S': return check_s_effect(info);
    case 'T': return info < 0x21 ? name + " is too slow for some players (T21-TFF)" : "";
    case 'V': return info > 0x40 ? name + " is out of range (V00-V40)" : "";
    case 'X': return info > 0x80 && info != 0xA4 ? name + " is out of range (X00-X80, XA4)" : "";
    default: return "";
    }
}

// Clears song first, because the parser only adds to its lists and would otherwise mix in an
// earlier song. After false, song may be partly filled and must not be used; file serves only for
// the messages.
bool parse_song(const std::string& text, const std::string& file, Song& song, std::string& error)
{
    song = Song{};
    Parser parser(file, song, error);
    return parser.run(text);
}

}  // namespace kob
