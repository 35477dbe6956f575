// Palette frames in a real run: the mode each terminal gets, and the 16 colours it reported
// written back exactly on every way out (the quit, a crash, a stop).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "tests/support/pty.h"

namespace kob {
namespace {

constexpr int kLimitMs = 10000;  // a hang limit only

// The terminal's own colours, all different, half the answers ended by BEL, half by ST.
std::string ThemeColour(int entry)
{
    char colour[32];
    std::snprintf(colour, sizeof colour, "rgb:%04x/%04x/%04x", 0x1000 + entry, 0x2a00 + entry,
                  0xff00 - entry);
    return colour;
}

std::vector<ScriptedReply> PaletteReplies()
{
    std::vector<ScriptedReply> r;
    for (int e = 0; e < 16; e++) {
        std::string n = std::to_string(e);
        r.push_back({"\x1b]4;" + n + ";?\a",
                     "\x1b]4;" + n + ";" + ThemeColour(e) + (e % 2 ? "\a" : "\x1b\\")});
    }
    for (const ScriptedReply& x : XtermReplies())
        r.push_back(x);
    return r;
}

// The 16 entries as the terminal reported them, in the order the restore writes them.
std::string ThemeRestore()
{
    std::string r;
    for (int e = 0; e < 16; e++)
        r += "\x1b]4;" + std::to_string(e) + ";" + ThemeColour(e) + "\a";
    return r;
}

// A palette entry set to one of the DAC's colours (two hex digits a component).
const std::regex kPaletteSet("\x1b\\]4;[0-9]+;rgb:[0-9a-f]{2}/[0-9a-f]{2}/[0-9a-f]{2}\a");

bool SetsPalette(const std::string& out) { return std::regex_search(out, kPaletteSet); }

// The last step of the menu's fade in: light grey at the fade's full level (6-bit 41).
const char* const kGreyFull = "\x1b]4;7;rgb:a6/a6/a6\a";

RunOptions Options(std::vector<ScriptedReply> replies, std::vector<std::string> env = {})
{
    RunOptions o;
    o.argv = {KOB_BINARY, "/s"};
    o.cwd = KOB_BUILD_DIR;
    o.replies = Replies::kScripted;
    o.scripted = std::move(replies);
    o.env = std::move(env);
    return o;
}

struct ModeCase {
    const char* name;
    std::vector<ScriptedReply> replies;
    std::vector<std::string> env;
    const char* shows;  // bytes only that mode sends
    bool palette;
};

TEST(Palette, ModeChosenForEachTerminal)
{
    std::vector<ScriptedReply> no_truecolor = XtermReplies();
    no_truecolor.erase(no_truecolor.begin());  // nothing comes back for the 24-bit colour
    const ModeCase cases[] = {
        {"answers the palette query", PaletteReplies(), {}, "\x1b[0;40m", true},
        {"refuses it, keeps 24-bit colour", XtermReplies(), {}, "48;2;", false},
        {"refuses it, only 256 colours", no_truecolor, {"COLORTERM"}, "48;5;", false},
        {"answers, 256 forced", PaletteReplies(), {"KOB003_COLOURS=256"}, "48;5;", false},
        {"refuses, palette forced", XtermReplies(), {"KOB003_COLOURS=palette"}, "\x1b[0;40m", true},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        PtyRun run(Options(c.replies, c.env));
        ASSERT_TRUE(run.Started());
        EXPECT_TRUE(run.WaitForOutput(c.shows));
        EXPECT_TRUE(run.WaitForOutput("\x1b]4;15;?\a")) << "palette not asked";
        EXPECT_EQ(SetsPalette(run.output), c.palette);
        if (c.palette) {
            EXPECT_TRUE(run.WaitForOutput(kGreyFull));
            std::string frames = run.output.substr(run.output.find("\x1b[c"));
            EXPECT_EQ(frames.find("48;2;"), std::string::npos);
            EXPECT_EQ(frames.find("48;5;"), std::string::npos);
        }
        run.Write("\x1b");
        EXPECT_EQ(run.WaitExit().code, 0);
    }
}

// Forced palette frames where the terminal told nothing: the entries go back to its defaults.
TEST(Palette, EntriesNeverToldAreResetOnTheWayOut)
{
    PtyRun run(Options(XtermReplies(), {"KOB003_COLOURS=palette"}));
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput(kGreyFull));
    run.Write("\x1b");
    EXPECT_EQ(run.WaitExit().code, 0);
    EXPECT_NE(run.output.find("\x1b]104;0;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15\a"),
              std::string::npos);
}

TEST(Palette, UnknownModeIsRefusedBeforeTheScreenIsTaken)
{
    PtyRun run(Options(XtermReplies(), {"KOB003_COLOURS=rainbow"}));
    ASSERT_TRUE(run.Started());
    ExitStatus st = run.WaitExit();
    EXPECT_TRUE(st.exited);
    EXPECT_EQ(st.code, 1);
    EXPECT_NE(run.output.find("KOB003_COLOURS=rainbow"), std::string::npos);
    EXPECT_EQ(run.output.find("\x1b[?1049h"), std::string::npos);
}

// After the restore nothing sets an entry again.
void ExpectThemeBack(const std::string& out)
{
    size_t at = out.rfind(ThemeRestore());
    ASSERT_NE(at, std::string::npos) << "the reported colours were not written back";
    EXPECT_FALSE(SetsPalette(out.substr(at))) << "an entry set after the restore";
}

TEST(Palette, ColoursPutBackAsReportedOnTheQuitAndACrash)
{
    for (int sig : {0, SIGSEGV, SIGTERM}) {
        SCOPED_TRACE(sig ? strsignal(sig) : "Escape");
        RunOptions o = Options(PaletteReplies());
        o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
        PtyRun run(o);
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForOutput(kGreyFull));
        if (sig)
            run.Signal(sig);
        else
            run.Write("\x1b");
        ExitStatus st = run.WaitExit(kLimitMs);
        EXPECT_FALSE(st.timed_out);
        ExpectThemeBack(run.output);
    }
}

TEST(Palette, StopPutsTheColoursBackAndContinueSetsThemAgain)
{
    RunOptions o = Options(PaletteReplies());
    o.job = Job::kForeground;
    PtyRun run(o);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput(kGreyFull));
    size_t at_stop = run.output.size();
    ASSERT_TRUE(run.Write("\x1a"));
    ASSERT_TRUE(run.WaitStopped());
    run.Pump(20);
    ExpectThemeBack(run.output.substr(at_stop));
    ASSERT_TRUE(run.ShellTakesTerminal());

    size_t at_fg = run.output.size();
    ASSERT_TRUE(run.Foreground());
    // Every entry is set again, the last of them after the first.
    for (int waited = 0; run.output.find("\x1b]4;15;rgb:", at_fg) == std::string::npos;
         waited += 50) {
        ASSERT_LT(waited, kLimitMs) << "palette not set again";
        run.Pump(50);
    }
    EXPECT_LT(run.output.find("\x1b]4;0;rgb:", at_fg), run.output.find("\x1b]4;15;rgb:", at_fg));
    run.Write("\x1b");
    run.WaitExit(kLimitMs);
    ExpectThemeBack(run.output);
}

}  // namespace
}  // namespace kob
