// The command line: the option scanner, the number reader, the option loop's settings, help
// text and driver list, and the wildcard expansion in a temporary directory.
#include <gtest/gtest.h>
#include <mikmod.h>
#include <unistd.h>  // the C library's getopt is in view too: the scanner's names sit beside it

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "music/playback.h"
#include "shell/cmdline.h"
#include "shell/menu.h"

namespace kob {
namespace {

// An argument list as main() gets it: writable strings, argv[argc] null.
struct Args {
    std::vector<std::string> text;
    std::vector<char*> ptrs;

    // The pointers are taken once text has its final contents, since adding a string later could
    // move the others. A copied Args would still point into the strings of the one it was copied
    // from.
    explicit Args(std::vector<std::string> args) : text(std::move(args))
    {
        for (auto& a : text)
            ptrs.push_back(a.data());
        // The closing null is not counted by argc(), which goes by text.
        ptrs.push_back(nullptr);
    }
    int argc() const { return int(text.size()); }
    char** argv() { return ptrs.data(); }
};

// Splits at spaces and puts the program's name first, so "/d 1" becomes three arguments and an
// empty line gives argc 1. Runs of spaces produce no empty arguments.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out{"kob003"};
    size_t at = 0;
    while (at < line.size()) {
        size_t space = line.find(' ', at);
        // The last word has no space after it, so the end of the line stands in for one; at then
        // passes the end and the loop stops.
        if (space == std::string::npos)
            space = line.size();
        if (space > at)
            out.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    return out;
}

// ---- the scanner

struct ScanCase {
    const char* args;   // after the program's name, split at spaces
    const char* given;  // the letters in order, "d=1" with its value, "?" for a refused one
    int stopped;        // optind once -1 came back
};

// The stop index counts the program's name as argument 0: "/xp /s" has argc 3, and a scan that
// uses up everything stops at 3. A lower number means that arguments were left unread.
const ScanCase SCAN_CASES[] = {
    {"/xp /s", "x p s", 3},
    {"/x foo /s", "x", 2},  // the first non-option ends the scan
    {"/q /s", "?", 2},      // q was the last letter: its argument ends the scan
    {"/qs", "? s", 2},      // the position stays after an unknown letter
    {"// /s", "", 2},       // "//" is stepped past and ends the scan
    {"/d", "?", 2},         // missing value
    {"/d /s", "d=/s", 3},   // the next argument is the value, whatever it begins with
    {"/d //", "d=//", 3},
    {"/d1", "d=1", 2},
    {"/d 1", "d=1", 3},
    {"/d5x /s", "d=5x s", 3},
    {"/xd 7 /p", "x d=7 p", 4},  // a value letter after others in one argument
    {"/xd7", "x d=7", 2},
    {"/lx", "l=x", 2},
    {"/ld", "l=d", 2},
    {"/l d", "l=d", 3},
    {"/v 300", "v=300", 3},
    {"/s /d 5", "s d=5", 4},
    {"/", "", 2},  // a bare "/" steps on and ends the scan
    {"/ /s", "", 2},
    {"-h", "", 1},      // "-" does not start an option
    {"/Sx", "? x", 2},  // letters are case-sensitive
    {"/:o", "? o", 2},  // ":" is never a letter
    {"/8mi /h", "8 m i h", 3},
    {"", "", 1},
};

TEST(Scanner, LettersValuesAndWhereTheScanStopped)
{
    for (const ScanCase& c : SCAN_CASES) {
        Args args(words(c.args));
        // The scanner keeps its position between calls, so without the reset a case would begin
        // where the previous one stopped.
        getopt_reset();
        opterr = 0;
        std::string given;
        // Letters followed by a colon (v, f, l and d) take a value; the others stand alone. That
        // is why "/lx" reads as l with the value x, while "/xp" is two letters.
        for (int letter; (letter = getopt(args.argc(), args.argv(), "ohxpm8iv:f:l:d:s")) != -1;) {
            if (!given.empty())
                given += ' ';
            given += char(letter);
            // A null optarg means no value, which also holds for a refused letter or a missing
            // value: "/d" alone must give a bare "?".
            if (optarg)
                given += std::string("=") + optarg;
            // A scanner that stops advancing would return letters forever; this ends the test
            // after some fifty of them, far more than any case expects.
            ASSERT_LT(given.size(), 100u) << c.args << ": the scan does not end";
        }
        EXPECT_EQ(given, c.given) << c.args;
        EXPECT_EQ(optind, c.stopped) << c.args;
        EXPECT_EQ(optarg, nullptr) << c.args;
    }
}

// EXPECT_EQ on two char pointers compares addresses, not text. The value must therefore point into
// argv: two characters into "/d7" for an attached value, or at the start of the next argument for
// a separate one.
TEST(Scanner, ValueIsTheArgumentItself)
{
    Args args({"kob003", "/d7", "/f", "22050"});
    getopt_reset();
    ASSERT_EQ(getopt(args.argc(), args.argv(), "d:f:"), 'd');
    EXPECT_EQ(optarg, args.argv()[1] + 2);
    ASSERT_EQ(getopt(args.argc(), args.argv(), "d:f:"), 'f');
    EXPECT_EQ(optarg, args.argv()[3]);
}

// Where char is signed, this byte is -23, yet the scanner must return 233. Without the unsigned
// conversion a byte of 0xFF would come back as -1 and pass for the end of the scan.
TEST(Scanner, ByteAbove127IsALetterNotTheEnd)
{
    Args args({"kob003", "/\xE9"});
    getopt_reset();
    EXPECT_EQ(getopt(args.argc(), args.argv(), "\xE9"), 0xE9);
    EXPECT_EQ(getopt(args.argc(), args.argv(), "\xE9"), -1);
}

// The four calls cover both arguments in turn. The -1 after "/q" does not finish the list: the
// next call goes on to "/d", which is refused because its value is missing, and the last call
// finds nothing more.
TEST(Scanner, OpterrNamesRefusedLettersOnlyWhenSet)
{
    Args args({"kob003", "/q", "/d"});
    for (int err : {0, 1}) {
        getopt_reset();
        opterr = err;
        testing::internal::CaptureStderr();
        EXPECT_EQ(getopt(args.argc(), args.argv(), "d:"), '?');
        EXPECT_EQ(getopt(args.argc(), args.argv(), "d:"), -1);  // "/q" has no more letters
        EXPECT_EQ(getopt(args.argc(), args.argv(), "d:"), '?');
        EXPECT_EQ(getopt(args.argc(), args.argv(), "d:"), -1);
        std::string said = testing::internal::GetCapturedStderr();
        if (err)
            EXPECT_EQ(said, "kob003: unknown option /q\nkob003: missing value for option /d\n");
        else
            EXPECT_EQ(said, "");
    }
}

// Leading blanks are skipped, one sign may stand directly before the digits, and reading stops at
// the first other character. Text without digits in that place gives 0, so "- 5" and "--5" are
// both 0.
TEST(ReadNumber, DecimalReading)
{
    struct {
        const char* text;
        // The largest expected value, 2^63 - 1, needs a 64-bit long.
        long want;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"42", 42},
        {"  \t42", 42},
        {"+7", 7},
        {"-1", -1},
        {"12abc", 12},
        {"0012", 12},
        {"- 5", 0},
        {"--5", 0},
        {"70000", 70000},
        {"4 2", 4},
        // 2^64 + 5 and 2^64 * 10 + 3: wrapped, the low bits stay those of the number
        {"18446744073709551621", 5},
        {"184467440737095516163", 3},
        {"-18446744073709551617", -1},
        {"9223372036854775807", 9223372036854775807L},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readnumber(c.text), c.want) << '"' << c.text << '"';
}

// ---- the option loop

void configure_once()
{
    // Each scan() asks for the drivers, but they are registered once per process; the driver list
    // test counts on exactly three lines.
    static bool done = false;
    if (!done)
        music_configure();
    done = true;
}

// The starting mode has the 16-bit and stereo bits set, so "/8" and "/m" show as cleared bits and
// "/i" as an added one.
constexpr UWORD MODE = DMODE_SOFT_MUSIC | DMODE_SOFT_SNDFX | DMODE_16BITS | DMODE_STEREO;

// Its initial values are the defaults that scan() loads into the globals, so a table row names
// just the settings its options change. The narrow types matter as well, because large numbers are
// expected to wrap to them.
struct Settings {
    UWORD device = 0, mixfreq = 44100, mode = MODE;
    uint8_t extspd = 1, panning = 1, volume = 100;
    uint16_t music = 1;
    OptionOutcome outcome = OptionOutcome::start;

    bool operator==(const Settings&) const = default;
};

// Lets a failed comparison print readable settings. The byte-sized members go through int, or a
// volume of 100 would appear as the letter d, and std::dec undoes the hexadecimal mode, which
// would otherwise stick.
std::ostream& operator<<(std::ostream& out, const Settings& s)
{
    return out << "device " << s.device << " mixfreq " << s.mixfreq << " mode 0x" << std::hex
               << s.mode << std::dec << " extspd " << int(s.extspd) << " panning " << int(s.panning)
               << " volume " << int(s.volume) << " music " << s.music << " outcome "
               << int(s.outcome);
}

// Scans args from the program's defaults and gives the settings afterwards, with what it printed.
Settings scan(const std::string& line, std::string* printed = nullptr)
{
    configure_once();
    // The settings are globals that keep what the last scan left, so all seven go back to their
    // defaults first.
    Settings defaults;
    md_device = defaults.device;
    md_mixfreq = defaults.mixfreq;
    md_mode = defaults.mode;
    mp_extspd = defaults.extspd;
    mp_panning = defaults.panning;
    mp_volume = defaults.volume;
    musicstatus = defaults.music;
    Args args(words(line));
    testing::internal::CaptureStdout();
    // No getopt_reset() is called here although many scans run in one process, so the tests rely
    // on scanoptions() to start from the first argument itself.
    OptionOutcome outcome = scanoptions(args.argc(), args.argv());
    std::string out = testing::internal::GetCapturedStdout();
    if (printed)
        *printed = out;
    // The values are matched to Settings by position, so this order must follow its members.
    return {md_device, md_mixfreq, md_mode, mp_extspd, mp_panning, mp_volume, musicstatus, outcome};
}

// An array rather than a pointer, so that sizeof gives its length plus the closing null.
const char LIST_HEADING[] = "\nlist of device drivers:\n-----------------------\n";

// Numbers wrap to the width of their setting before they are judged: 70000 - 65536 = 4464 for
// device and frequency, 300 - 256 = 44 for volume. A volume of -1 becomes 255 and, being above
// 100, ends at 100. In "/d /s" the "/s" is taken as the device number and reads as 0, so the music
// stays on. In "/qs" the scan goes past the refused q, and s still takes effect.
TEST(Options, Settings)
{
    using O = OptionOutcome;
    struct {
        const char* args;
        Settings want;
    } cases[] = {
        {"", {}},
        {"/xp /s", {.extspd = 0, .panning = 0, .music = 0}},
        {"/x foo /s", {.extspd = 0}},
        {"/q /s", {}},
        {"/qs", {.music = 0}},
        {"// /s", {}},
        {"/d", {}},
        {"/d /s", {}},
        {"/d1", {.device = 1}},
        {"/d 1", {.device = 1}},
        {"/d 70000", {.device = 4464}},
        {"/s /d 5", {.device = 5, .music = 0}},
        {"/v 300", {.volume = 44}},
        {"/v 356", {.volume = 100}},
        {"/v -1", {.volume = 100}},
        {"/v 101", {.volume = 100}},
        {"/v 0", {.volume = 0}},
        {"/v 55", {.volume = 55}},
        {"/f 70000", {.mixfreq = 4464}},
        {"/f22050", {.mixfreq = 22050}},
        {"/f -1", {.mixfreq = 65535}},
        {"/f 0", {.mixfreq = 0}},
        {"/8", {.mode = MODE & ~DMODE_16BITS}},
        {"/m", {.mode = MODE & ~DMODE_STEREO}},
        {"/i", {.mode = MODE | DMODE_INTERP}},
        {"/8 /m /i", {.mode = (MODE & ~(DMODE_16BITS | DMODE_STEREO)) | DMODE_INTERP}},
        {"/o /", {}},
        {"/lx /s", {}},  // the heading, then the scan is done
        {"/l", {}},      // missing value: nothing printed
        {"/h", {.outcome = O::help}},
        {"/h /s", {.outcome = O::help}},  // help ends the scan
        {"/s /h", {.music = 0, .outcome = O::help}},
        {"/ld", {.outcome = O::driver_list}},
        {"/x /l d /s", {.extspd = 0, .outcome = O::driver_list}},
        {"-s", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan(c.args), c.want) << c.args;
}

// The whole text is compared, blank first and last lines included, so a change to any switch's
// help line has to be made here too.
TEST(Options, HelpTextExactly)
{
    std::string printed;
    ASSERT_EQ(scan("/h", &printed).outcome, OptionOutcome::help);
    EXPECT_EQ(printed,
              "\n"
              "kob003 extended help\n"
              "--------------------\n"
              "available switches.. case sensative. so don't fux0r it up.\n"
              "\n"
              " /d x    use device-driver #x for output (0 is autodetect). default=0\n"
              " /ld     list all available device-drivers\n"
              " /x      disables protracker extended speed\n"
              " /p      disables panning effects (9fingers.mod)\n"
              " /v xx   sets volume from 0 (silence) to 100. default=100\n"
              " /f xxxx sets mixing frequency. default=44100\n"
              " /m      force mono output (so sb-pro can mix at 44100)\n"
              " /8      force 8 bit output\n"
              " /i      use interpolated mixing\n"
              " /s      disable music\n"
              "\n");
}

// The value of "/l" needs only to begin with d, as "/l dx" shows. Another value prints the heading
// without a list and lets the program start, and a missing value prints nothing.
TEST(Options, DriverListHeadingAndLines)
{
    for (const char* args : {"/ld", "/l d", "/l dx"}) {
        std::string printed;
        ASSERT_EQ(scan(args, &printed).outcome, OptionOutcome::driver_list) << args;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        ASSERT_EQ(printed.rfind(LIST_HEADING, 0), 0u) << args << ": " << printed;
        std::string list = printed.substr(sizeof(LIST_HEADING) - 1);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back(), '\n') << args;
        // One line per driver, numbered from 1 in the order music_configure() registers them.
        std::vector<std::string> lines;
        // Collects the text before each line end. Anything after the last one would be dropped
        // unnoticed, which is why the final character is checked first.
        for (size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(list.substr(at, end - at));
        // An assertion that stops the test, because the loop below indexes three lines.
        ASSERT_EQ(lines.size(), 3u) << list;
        const char* names[] = {" 1 SDL", " 2 OpenAL", " 3 Nosound"};
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(lines[i].rfind(names[i], 0), 0u) << lines[i];
    }
    std::string printed;
    EXPECT_EQ(scan("/lx", &printed).outcome, OptionOutcome::start);
    EXPECT_EQ(printed, LIST_HEADING);
    EXPECT_EQ(scan("/l", &printed).outcome, OptionOutcome::start);
    EXPECT_EQ(printed, "");
}

// ---- wildcard expansion

namespace fs = std::filesystem;

// Gives each test a fresh directory as the current one, so relative patterns meet a known set of
// names: plain and hidden files, a directory, a working link and a dangling one.
class Glob : public testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place with the name it made.
        char pattern[] = "/tmp/kob-glob-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        for (const char* name :
             {"b.txt", "a.txt", "B.txt", "c.dat", ".hidden.txt", "sub/y.txt", "sub/x.txt",
              "sub/notes", "odd/a[1].txt", "odd/a1.txt", "odd/back\\slash.txt"}) {
            fs::create_directories((dir / name).parent_path());
            std::ofstream(dir / name) << "x";
        }
        fs::create_directory(dir / "dir.txt");  // a directory whose name matches
        // The link's target is relative to the link's own directory, so it leads to a regular file
        // and link.txt counts as one.
        fs::create_symlink("a.txt", dir / "link.txt");
        fs::create_symlink("missing", dir / "dangling.txt");
        old_cwd = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override
    {
        // The current directory belongs to the whole process, so it is restored for later tests,
        // and before the directory it points to is removed.
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }

    std::vector<std::string> expand(std::vector<std::string> given, int attributes = 0)
    {
        Args args(std::move(given));
        int argc = args.argc();
        char** argv = args.argv();
        // MyGlob may replace both the count and the list, so it gets copies of them by address;
        // the results are read from those and no longer from args.
        EXPECT_TRUE(MyGlob(&argc, &argv, attributes));
        EXPECT_EQ(argv[argc], nullptr);
        // Copies the names into strings while args still exists, since arguments left as they were
        // may still point into it.
        return {argv, argv + argc};
    }

    fs::path dir, old_cwd;
};

using Names = std::vector<std::string>;

// Names sort by byte value, so "B.txt" comes before "a.txt". The hidden file, the directory and
// the dangling link stay out, and results keep the directory part as it was typed, even "./".
TEST_F(Glob, ExpandsToSortedRegularFiles)
{
    EXPECT_EQ(expand({"kob003", "*.txt"}),
              (Names{"kob003", "B.txt", "a.txt", "b.txt", "link.txt"}));
    EXPECT_EQ(expand({"kob003", "?.dat"}), (Names{"kob003", "c.dat"}));
    EXPECT_EQ(expand({"kob003", "sub/*"}),
              (Names{"kob003", "sub/notes", "sub/x.txt", "sub/y.txt"}));
    std::string absolute = (dir / "sub").string();
    EXPECT_EQ(expand({"kob003", absolute + "/?.txt"}),
              (Names{"kob003", absolute + "/x.txt", absolute + "/y.txt"}));
    EXPECT_EQ(expand({"kob003", "./c*"}), (Names{"kob003", "./c.dat"}));
}

// A pattern with no acceptable match stays as typed: "dir*" meets only a directory and ".hidden*"
// only a hidden file. Sorting is done within one pattern, so each expansion takes its argument's
// place and the order of arguments holds.
TEST_F(Glob, UnmatchedAndPlainArgumentsStay)
{
    Names given{"prog*", "/d",    "1",  "none*",     "dir*", ".hidden*",
                "a.txt", "*.dat", "/s", "sub/?.txt", "zz?",  "*"};
    EXPECT_EQ(expand(given), (Names{"prog*", "/d", "1", "none*", "dir*", ".hidden*", "a.txt",
                                    "c.dat", "/s", "sub/x.txt", "sub/y.txt", "zz?", "B.txt",
                                    "a.txt", "b.txt", "c.dat", "link.txt"}));
    EXPECT_EQ(expand({"kob003"}), (Names{"kob003"}));
}

// Brackets and backslashes stand for themselves. Read as a set, "a[1]*" would find a1.txt instead
// of a[1].txt, and "a[0-9]*" would match where it must stay as typed; a backslash read as an
// escape would make the star an ordinary character.
TEST_F(Glob, OnlyStarAndQuestionMarkAreWildcards)
{
    EXPECT_EQ(expand({"kob003", "odd/a[1]*"}), (Names{"kob003", "odd/a[1].txt"}));
    EXPECT_EQ(expand({"kob003", "odd/back\\*"}), (Names{"kob003", "odd/back\\slash.txt"}));
    EXPECT_EQ(expand({"kob003", "odd/a[0-9]*"}), (Names{"kob003", "odd/a[0-9]*"}));
}

// Both attributes widen the match without dropping regular files. The dot sorts before letters, so
// the hidden name comes first, and the dangling link is still left out.
TEST_F(Glob, AttributesAddHiddenNamesAndDirectories)
{
    EXPECT_EQ(expand({"kob003", "*.txt"}, ATTR_HIDDEN | ATTR_DIRECTORY),
              (Names{"kob003", ".hidden.txt", "B.txt", "a.txt", "b.txt", "dir.txt", "link.txt"}));
}

// With argc 0 even the program's name is missing, so argv[0] is already the closing null and must
// be left as it is.
TEST_F(Glob, NoArgumentsAtAll)
{
    int argc = 0;
    char* none[] = {nullptr};
    char** argv = none;
    EXPECT_TRUE(MyGlob(&argc, &argv, 0));
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(argv[0], nullptr);
}

}  // namespace
}  // namespace kob
