// The main menu end to end: the real kob003 in a pseudo-terminal, read through libvterm.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/kit.h"
#include "tests/support/pty.h"

namespace kob {
namespace {

constexpr int kLimitMs = 10000;  // a hang limit only; the common path returns far sooner
constexpr int kEntries = 14;
constexpr int kLabelWidth = 30;

const char* const kDown = "\x1b[B";
const char* const kUp = "\x1b[A";

const std::vector<std::string>& Labels()
{
    static const std::vector<std::string> labels = [] {
        std::filesystem::path file =
            std::filesystem::path(__FILE__).parent_path() / "../../content/labels.txt";
        std::vector<std::string> out;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }();
    return labels;
}

// Where the 80x25 screen's top-left cell lands in the terminal (0-based).
struct Origin {
    int row = 0, col = 0;
};

Origin CentredIn(int rows, int cols) { return Origin{(rows - 25) / 2, (cols - 80) / 2}; }

// The fade leaves the palette at 63/64 of full, so colours are told apart by shape and rough
// level, not by exact values.
enum class Shade { kBlack, kLightGrey, kWhite, kCyan, kOther };

Shade Classify(Rgb c)
{
    auto near = [](int a, int b) { return std::abs(a - b) <= 16; };
    bool grey = near(c.r, c.g) && near(c.g, c.b);
    if (grey && c.r <= 24)
        return Shade::kBlack;
    if (grey && c.r >= 140 && c.r <= 190)
        return Shade::kLightGrey;
    if (grey && c.r >= 225)
        return Shade::kWhite;
    if (c.r <= 24 && near(c.g, c.b) && c.g >= 140 && c.g <= 190)
        return Shade::kCyan;
    return Shade::kOther;
}

const char* Name(Shade s)
{
    switch (s) {
    case Shade::kBlack: return "black";
    case Shade::kLightGrey: return "light grey";
    case Shade::kWhite: return "white";
    case Shade::kCyan: return "cyan";
    case Shade::kOther: break;
    }
    return "other";
}

// Label `entry` shows its text in fg on bg. Spaces carry no foreground worth checking.
bool LabelDrawn(const VtScreen& s, Origin o, int entry, Shade fg, Shade bg)
{
    int row = o.row + kMenuRow + entry, col = o.col + kMenuCol;
    if (s.Text(row, col, kLabelWidth) != Labels()[entry])
        return false;
    for (int c = col; c < col + kLabelWidth; ++c) {
        VtCell cell = s.Cell(row, c);
        if (Classify(cell.bg) != bg || (cell.ch != U' ' && Classify(cell.fg) != fg))
            return false;
    }
    return true;
}

// The menu with `current` highlighted (white on cyan) and every other entry light grey on black.
bool MenuShows(const VtScreen& s, Origin o, int current)
{
    for (int i = 0; i < kEntries; ++i) {
        bool on = i == current;
        if (!LabelDrawn(s, o, i, on ? Shade::kWhite : Shade::kLightGrey,
                        on ? Shade::kCyan : Shade::kBlack))
            return false;
    }
    return true;
}

// Every terminal cell outside the 80x25 screen is a blank painted in colour 0 (black, set
// explicitly so that it fades with the screen and ignores the terminal's own background).
bool MarginPainted(const VtScreen& s, Origin o)
{
    for (int r = 0; r < s.Rows(); ++r) {
        for (int c = 0; c < s.Cols(); ++c) {
            bool inside = r >= o.row && r < o.row + 25 && c >= o.col && c < o.col + 80;
            if (inside)
                continue;
            VtCell cell = s.Cell(r, c);
            if (cell.ch != U' ' || cell.bg_default || Classify(cell.bg) != Shade::kBlack)
                return false;
        }
    }
    return true;
}

std::string DescribeMenu(const VtScreen& s, Origin o)
{
    std::string out = "label rows as seen (text | fg/bg of the first cell):\n";
    for (int i = 0; i < kEntries; ++i) {
        int row = o.row + kMenuRow + i, col = o.col + kMenuCol;
        VtCell cell = s.Cell(row, col);
        out += "  " + std::to_string(i) + ": [" + s.Text(row, col, kLabelWidth) + "] " +
               Name(Classify(cell.fg)) + "/" + Name(Classify(cell.bg)) + " (" +
               std::to_string(cell.bg.r) + "," + std::to_string(cell.bg.g) + "," +
               std::to_string(cell.bg.b) + ")\n";
    }
    return out;
}

RunOptions MenuOptions(int rows, int cols)
{
    RunOptions o;
    o.argv = {KOB_BINARY, "/s"};  // music off: no sound device needed
    o.cwd = KOB_BUILD_DIR;
    o.rows = rows;
    o.cols = cols;
    o.env = {"KOB003_BACKEND"};  // the backend is chosen by what is there
    return o;
}

class MenuTest : public testing::Test {
protected:
    // Starts kob003 in a rows x cols pty and waits until the menu has faded in on entry 0.
    testing::AssertionResult StartMenu(int rows = 25, int cols = 80)
    {
        if (Labels().size() != kEntries)
            return testing::AssertionFailure() << "content/labels.txt should hold 14 lines";
        run = std::make_unique<PtyRun>(MenuOptions(rows, cols));
        origin = CentredIn(rows, cols);
        if (!run->Started())
            return testing::AssertionFailure() << "could not start " KOB_BINARY;
        return WaitMenu(0);
    }

    testing::AssertionResult WaitMenu(int current)
    {
        if (run->WaitFor([&](const VtScreen& s) { return MenuShows(s, origin, current); },
                         kLimitMs))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "menu with entry " << current << " highlighted not seen\n"
               << DescribeMenu(run->screen, origin);
    }

    std::unique_ptr<PtyRun> run;
    Origin origin;
};

TEST_F(MenuTest, PrintsOnlyTheBannerBeforeTakingTheScreen)
{
    ASSERT_TRUE(StartMenu());
    const std::string& out = run->output;
    size_t taken = out.find("\x1b[?1049h");
    ASSERT_NE(taken, std::string::npos) << "alternate screen never entered";
    std::string before = out.substr(0, taken);
    // The pty turns each line feed into CR LF; the last line has no line end.
    std::string head = "kob issue number three\r\ntype 'kob003 /h' for extended help\r\ncoded by ";
    EXPECT_EQ(before.substr(0, head.size()), head) << before;
    EXPECT_NE(before.find("\r\nmusic by "), std::string::npos) << before;
    std::string tail = "\r\nslow processor at work...";
    ASSERT_GE(before.size(), tail.size());
    EXPECT_EQ(before.substr(before.size() - tail.size()), tail)
        << "anything between the banner and the screen take-over lands on the shell's screen:\n"
        << before;
}

class MenuSizeTest : public MenuTest, public testing::WithParamInterface<std::pair<int, int>> {};

INSTANTIATE_TEST_SUITE_P(Sizes, MenuSizeTest,
                         testing::Values(std::pair{25, 80}, std::pair{30, 100}),
                         [](const auto& info) {
                             return std::to_string(info.param.second) + "x" +
                                    std::to_string(info.param.first);
                         });

TEST_P(MenuSizeTest, FadesInCentredOnEntryZero)
{
    auto [rows, cols] = GetParam();
    ASSERT_TRUE(StartMenu(rows, cols));
    EXPECT_TRUE(run->screen.AltScreen());
    EXPECT_TRUE(
        run->WaitFor([&](const VtScreen& s) { return MarginPainted(s, origin); }, kLimitMs));
    EXPECT_EQ(LastModeSet(run->output, "25"), 'l') << "cursor not hidden in the menu";
}

// Each step starts from the previous one; only the key sequences that end on a new entry show
// that a key which must not move the highlight (Up at the top, Down at the bottom) did not.
TEST_P(MenuSizeTest, ArrowsAndLettersMoveWithoutWrapping)
{
    auto [rows, cols] = GetParam();
    ASSERT_TRUE(StartMenu(rows, cols));
    struct Step {
        std::string keys;
        int lands_on;
    };
    const Step steps[] = {
        {std::string(kUp) + kDown, 1},              // Up on entry 0 stays, Down moves
        {Repeat(std::string(kDown) + "P", 6), 13},  // "P" is Down too
        {std::string(kDown) + kUp, 12},             // Down on entry 13 stays, Up moves
        {"H", 11},                                  // "H" is Up
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(run->Write(step.keys));
        ASSERT_TRUE(WaitMenu(step.lands_on)) << "after keys for entry " << step.lands_on;
    }
}

// A terminal grown under the running menu gets the screen redrawn centred, and later changes
// land at the new place too.
TEST_F(MenuTest, RecentresWhenTheTerminalGrows)
{
    ASSERT_TRUE(StartMenu(25, 80));
    ASSERT_TRUE(run->Resize(30, 100));
    origin = CentredIn(30, 100);
    ASSERT_TRUE(WaitMenu(0));
    EXPECT_TRUE(
        run->WaitFor([&](const VtScreen& s) { return MarginPainted(s, origin); }, kLimitMs));
    ASSERT_TRUE(run->Write(kDown));
    EXPECT_TRUE(WaitMenu(1));
}

struct QuitCase {
    const char* name;
    std::string move;  // keys sent first
    int at;            // entry highlighted once they are taken
    std::string keys;  // then these keys ...
    int signal;        // ... or this signal (0: none)
    int code;          // expected exit code
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const QuitCase& q, std::ostream* os) { *os << q.name; }

class MenuQuitTest : public MenuTest, public testing::WithParamInterface<QuitCase> {};

INSTANTIATE_TEST_SUITE_P(
    Ways, MenuQuitTest,
    testing::Values(QuitCase{"Escape", "", 0, "\x1b", 0, 0},
                    QuitCase{"EnterOnLastEntry", Repeat(kDown, 13), 13, "\r", 0, 0},
                    QuitCase{"Sigterm", "", 0, "", SIGTERM, 128 + SIGTERM},
                    QuitCase{"Sighup", "", 0, "", SIGHUP, 128 + SIGHUP},
                    // Ctrl-C typed: the line discipline must still turn it into SIGINT.
                    QuitCase{"CtrlC", "", 0, "\x03", 0, 128 + SIGINT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(MenuQuitTest, GivesTheTerminalBackAsFound)
{
    const QuitCase& q = GetParam();
    ASSERT_TRUE(StartMenu());
    if (!q.move.empty()) {
        ASSERT_TRUE(run->Write(q.move));
        ASSERT_TRUE(WaitMenu(q.at));
    }
    // The lone ESC goes out by itself, so the program's wait tells it from a sequence.
    if (!q.keys.empty()) {
        ASSERT_TRUE(run->Write(q.keys));
    }
    if (q.signal != 0) {
        ASSERT_TRUE(run->Signal(q.signal));
    }

    ExitStatus st = run->WaitExit(kLimitMs);
    ASSERT_TRUE(st.exited && st.code == q.code)
        << Describe(st) << ", expected exit code " << q.code;

    EXPECT_TRUE(SameTermios(run->termios_before, run->TermiosNow()))
        << "termios differs in" << TermiosDiff(run->termios_before, run->TermiosNow());
    EXPECT_FALSE(run->screen.AltScreen());
    EXPECT_EQ(LastModeSet(run->output, "1049"), 'l');
    // libvterm brings the cursor back with ?1049l by itself; a real terminal needs ?25h.
    EXPECT_EQ(LastModeSet(run->output, "25"), 'h') << "cursor left hidden";
    EXPECT_TRUE(run->screen.CursorVisible());

    // The shell's screen is back as it was: the start-up lines, the last one ended, so the
    // cursor waits at the start of the next line for the shell's prompt.
    const VtScreen& s = run->screen;
    EXPECT_EQ(s.Text(0, 0, 22), "kob issue number three");
    EXPECT_EQ(s.Text(4, 0, 25), "slow processor at work...");
    EXPECT_EQ(s.Cursor(), (VtPos{5, 0}));
}

TEST(MenuNoTerminal, FailsWithAMessage)
{
    RunOptions o = MenuOptions(25, 80);
    o.env.insert(o.env.end(), {"DISPLAY", "WAYLAND_DISPLAY"});  // nor a desktop for a window
    NoTtyResult r = RunNoTty(o, kLimitMs);
    ASSERT_TRUE(r.status.exited) << Describe(r.status);
    EXPECT_EQ(r.status.code, 1);
    std::string err = r.err;
    for (char& c : err)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(err.find("terminal") != std::string::npos || err.find("tty") != std::string::npos)
        << "stderr: [" << r.err << "]";
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "escape sequences written to a pipe";
}

}  // namespace
}  // namespace kob
