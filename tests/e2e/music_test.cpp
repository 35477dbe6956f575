// Music end to end: a song that cannot be loaded, and the music menu, with the real kob003 in
// a pseudo-terminal, each run in a folder of its own holding the songs the case needs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "content/content.h"
#include "tests/support/kit.h"
#include "tests/support/pty.h"

namespace kob {
namespace {

namespace fs = std::filesystem;

constexpr int kLimitMs = 15000;  // a hang limit only
// A song that cannot be had ends the run soon after the menu shows (about 0.3 s here, printed
// as a figure). The bound is a hang limit kept well clear of a loaded machine's noise, and well
// under the 15 to 24 s that a load of what an attacking file claims took; the memory bound
// below is the sharper check.
constexpr int kSongErrorMs = 8000;
// The program's size at most, sanitizers and all; the loader reached 7.9 GB on such a file.
constexpr long kMostKilobytes = 512 * 1024;
const char* const kDown = "\x1b[B";

// No sound device is used, whatever this machine has: OpenAL finds no sound server and SDL no
// such device, so the program plays on the silent driver.
const std::vector<std::string> kNoSound = {
    "ALSOFT_DRIVERS=pulse", "PULSE_SERVER=unix:/nonexistent/kob003-test/native",
    "SDL_AUDIODRIVER=alsa", "AUDIODEV=kob003_test_no_such_device"};

const fs::path kBuildDir = KOB_BUILD_DIR;

// A fresh folder under the system's temporary one, removed with everything in it.
struct TempDir {
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "kob003-music-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : "";
        if (!path.empty())
            chmod(path.c_str(), 0755);  // an unprivileged run must get in too
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void WriteFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The last picture the program drew on the taken screen, from its own bytes: every cell a
// blank whose background passes the test.
testing::AssertionResult ClearedIn(const std::string& output, bool (*background)(Rgb),
                                   const char* colour)
{
    size_t left = output.rfind("\x1b[?1049l");
    if (left == std::string::npos)
        return testing::AssertionFailure() << "screen never given back";
    VtScreen taken(25, 80);
    taken.Feed(std::string_view(output).substr(0, left));
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++) {
            VtCell cell = taken.Cell(r, c);
            if (cell.ch != U' ' || !background(cell.bg))
                return testing::AssertionFailure()
                       << "not cleared in " << colour << " at row " << r << " column " << c << ": ["
                       << taken.RowText(r) << "]";
        }
    return testing::AssertionSuccess();
}

// The end every song error shares: status 255, the terminal as it was before, and the
// message on the normal screen below the start-up lines.
void ExpectSongErrorEnd(PtyRun& run, const std::string& message)
{
    ExitStatus st = run.WaitExit(kLimitMs);
    ASSERT_TRUE(st.exited && st.code == 255) << Describe(st) << "\n" << run.output;
    EXPECT_TRUE(SameTermios(run.termios_before, run.TermiosNow()))
        << "termios differs in" << TermiosDiff(run.termios_before, run.TermiosNow());
    EXPECT_FALSE(run.screen.AltScreen());
    EXPECT_EQ(LastModeSet(run.output, "1049"), 'l');
    EXPECT_EQ(LastModeSet(run.output, "25"), 'h') << "cursor left hidden";
    const VtScreen& s = run.screen;
    int row = RowWith(s, "mikmod error: ");
    ASSERT_GE(row, 0) << "no message on the normal screen";
    EXPECT_EQ(s.RowText(row).substr(0, message.size()), message);
    EXPECT_GT(s.RowText(row).find_last_not_of(' '), std::string("mikmod error: ").size())
        << "no reason given";
    int startup = RowWith(s, "slow processor at work...");
    EXPECT_GE(startup, 0);
    EXPECT_LT(startup, row) << "the message does not follow the start-up lines";
}

struct BadSong {
    const char* name;
    std::function<void(const fs::path& song)> make;
    const char* message;  // the start of the line shown
    bool unprivileged = false;
};

// The default song with a change made to its bytes, written as the song file.
std::function<void(const fs::path&)> Fuxored(std::function<void(std::string& song)> change)
{
    return [change](const fs::path& f) {
        std::string song = ReadFile(kBuildDir / "fuxored.s3m");
        change(song);
        WriteFile(f, song);
    };
}

unsigned Get16(const std::string& s, size_t at) { return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8; }

// Where instrument i's header (from 0) starts in an S3M.
size_t InstrumentAt(const std::string& s, unsigned i)
{
    return Get16(s, 0x60 + Get16(s, 0x20) + 2 * i) * 16;
}

// Every instrument claims a sample of this many bytes.
void ClaimSamplesOf(std::string& s, uint32_t bytes)
{
    for (unsigned i = 0; i < Get16(s, 0x22); i++)
        for (int b = 0; b < 4; b++)
            s[InstrumentAt(s, i) + 0x10 + b] = char(bytes >> (8 * b));
}

void PrintTo(const BadSong& b, std::ostream* os) { *os << b.name; }

std::string RandomBytes(size_t n)
{
    std::mt19937 gen(3);
    std::string out(n, '\0');
    for (char& c : out)
        c = char(gen());
    return out;
}

const char* const kCannotOpen = "mikmod error: Could not open requested file";

class BadSongTest : public testing::TestWithParam<BadSong> {};

INSTANTIATE_TEST_SUITE_P(
    Files, BadSongTest,
    testing::Values(
        BadSong{"Missing", [](const fs::path&) {}, kCannotOpen},
        BadSong{"Empty", [](const fs::path& f) { WriteFile(f, ""); },
                "mikmod error: Module format not recognized"},
        BadSong{"Truncated",
                [](const fs::path& f) {
                    std::string song = ReadFile(kBuildDir / "fuxored.s3m");
                    WriteFile(f, song.substr(0, song.size() / 2));
                },
                "mikmod error: "},
        BadSong{"RandomBytes", [](const fs::path& f) { WriteFile(f, RandomBytes(20000)); },
                "mikmod error: Module format not recognized"},
        BadSong{"Directory", [](const fs::path& f) { fs::create_directory(f); }, kCannotOpen},
        BadSong{"Unreadable",
                [](const fs::path& f) {
                    fs::copy_file(kBuildDir / "fuxored.s3m", f);
                    fs::permissions(f, fs::perms::none);
                },
                kCannotOpen, true},
        // The library would wait forever for a writer to open it.
        BadSong{"NamedPipe", [](const fs::path& f) { mkfifo(f.c_str(), 0644); }, kCannotOpen},
        // Made to attack the loader: each is turned away before the loader is handed it.
        BadSong{"HugeClaimedLengths", Fuxored([](std::string& s) { ClaimSamplesOf(s, 1u << 28); }),
                "mikmod error: sample 1 claims 268435456 bytes, past the end of the file"},
        BadSong{"SampleBeyondTheFile",
                Fuxored([](std::string& s) { s[InstrumentAt(s, 14) + 0x0D] = 0x10; }),
                "mikmod error: sample 15 claims 4181 bytes, past the end of the file"},
        // 15 samples of 256 MB in a sparse file just long enough to hold them (220 KB on the
        // disk): the loader read them all, taking 7.9 GB and 15 s or more.
        BadSong{"SparseFileClaimingHugeSamples",
                [](const fs::path& f) {
                    Fuxored([](std::string& s) { ClaimSamplesOf(s, 1u << 28); })(f);
                    fs::resize_file(f, fs::file_size(kBuildDir / "fuxored.s3m") + (1u << 28));
                },
                "mikmod error: the song file is "},
        BadSong{"TruncatedHeader", Fuxored([](std::string& s) { s.resize(0x40); }),
                "mikmod error: the song header is cut short (64 of 96 bytes)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A song missing from the current directory is looked for where an installed issue keeps its
// songs and beside the program: so the program runs from a copy in a folder without songs.
TEST_P(BadSongTest, EndsWithTheMessageOnTheNormalScreen)
{
    const BadSong& bad = GetParam();
    if (fs::exists(fs::path(KOB_DATADIR) / "fuxored.s3m"))
        GTEST_SKIP() << "an installed issue in " KOB_DATADIR " would play its own song";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    fs::path program = dir.path / "bin" / "kob003";
    fs::create_directory(dir.path / "bin");
    fs::copy_file(KOB_BINARY, program);
    bad.make(dir.path / "fuxored.s3m");

    RunOptions o;
    o.argv = {program.string()};
    if (bad.unprivileged && geteuid() == 0) {
        // Permissions do not stop the superuser: the program runs as nobody instead.
        if (access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "running as root without setpriv: an unreadable file reads fine";
        o.argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  program.string()};
    }
    o.cwd = dir.path.string();
    o.env = kNoSound;
    PtyRun run(o);
    ASSERT_TRUE(run.Started());
    // The default song is loaded once the menu has faded in, and the screen is cleared in the
    // highlight's white on cyan when it fails: from when the highlight's place turns cyan, the
    // end must come at once, not after a load of whatever the file claims.
    ASSERT_TRUE(run.WaitFor([](const VtScreen& s) { return Cyan(s.Cell(kMenuRow, kMenuCol).bg); },
                            kLimitMs));
    auto shown = std::chrono::steady_clock::now();
    ExitStatus st = run.WaitExit(kSongErrorMs);
    auto took = std::chrono::steady_clock::now() - shown;
    EXPECT_FALSE(st.timed_out) << "no end within " << kSongErrorMs << " ms of the menu";
    ExpectSongErrorEnd(run, bad.message);
    EXPECT_TRUE(ClearedIn(run.output, Cyan, "cyan"));
    rusage children;
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, kMostKilobytes) << "the program grew to this many KB";
    std::printf(
        "[ figures  ] %s: ended %lld ms after the menu, at most %ld KB resident\n", bad.name,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
        children.ru_maxrss);
}

// Where a song is looked for, in order: the current folder, beside the program, the data folder
// relative to the program, then the configured prefix's (the system's own, not tried here). The
// first file of that name is the song: one that is no song ends the run, even with good songs
// further down, and one that plays hides a bad one further down.
TEST(SongLookup, CurrentFolderThenBesideTheProgramThenItsDataFolder)
{
    enum Song { kNone, kGood, kBad };
    struct Case {
        const char* name;
        Song here, beside, data;
        bool plays;
    } cases[] = {
        {"the current folder first", kBad, kGood, kGood, false},
        {"beside the program before its data folder", kNone, kGood, kBad, true},
        {"the data folder relative to the program", kNone, kNone, kBad, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        fs::path here = dir.path / "here", beside = dir.path / "bin";
        fs::path data = beside / KOB_DATADIR_FROM_BINDIR;
        for (const fs::path& folder : {here, beside, data})
            fs::create_directories(folder);
        fs::copy_file(KOB_BINARY, beside / "kob003");
        for (auto [folder, song] : {std::pair{here, c.here}, {beside, c.beside}, {data, c.data}}) {
            if (song == kGood)
                fs::copy_file(kBuildDir / "fuxored.s3m", folder / "fuxored.s3m");
            else if (song == kBad)
                WriteFile(folder / "fuxored.s3m", "not a song");
        }
        RunOptions o;
        o.argv = {(beside / "kob003").string()};
        o.cwd = here.string();
        o.env = kNoSound;
        PtyRun run(o);
        ASSERT_TRUE(run.Started());
        if (!c.plays) {
            ExpectSongErrorEnd(run, "mikmod error: Module format not recognized");
            continue;
        }
        // The default song is loaded right after the menu fades in.
        EXPECT_TRUE(run.WaitFor(
            [](const VtScreen& s) { return RowWith(s, "[do not choose this option]") >= 0; }));
        run.Pump(500);
        run.Write("\x1b");
        EXPECT_EQ(run.WaitExit().code, 0);
        EXPECT_EQ(run.output.find("mikmod error"), std::string::npos);
    }
}

// ---------------------------------------------------------------- the music menu

bool MusicScreenShows(const VtScreen& s)
{
    return RowWith(s, "[1]  fuxored") >= 0 && RowWith(s, "[2]  kob-tech") >= 0 &&
           RowWith(s, "[3]  sound off") >= 0 && RowWith(s, "[esc] back to the main menu") >= 0;
}

class MusicMenuTest : public testing::Test {
protected:
    // kob003 in a folder holding the two songs, on the music menu once it has faded in.
    testing::AssertionResult OpenMusicMenu(std::vector<std::string> args = {})
    {
        if (dir.path.empty())
            return testing::AssertionFailure() << "no temporary folder";
        for (const char* song : {"fuxored.s3m", "kob-tech.s3m"})
            fs::copy_file(kBuildDir / song, dir.path / song, fs::copy_options::overwrite_existing);
        RunOptions o;
        o.argv = {KOB_BINARY};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.cwd = dir.path.string();
        o.env = kNoSound;
        run = std::make_unique<PtyRun>(o);
        if (!run->Started())
            return testing::AssertionFailure() << "could not start";
        if (!run->WaitFor([](const VtScreen& s) { return MenuAt(s, 0); }, kLimitMs))
            return testing::AssertionFailure() << "main menu not seen";
        std::string keys;
        for (int i = 0; i < 12; i++)
            keys += kDown;
        run->Write(keys);
        if (!run->WaitFor([](const VtScreen& s) { return MenuAt(s, 12); }, kLimitMs))
            return testing::AssertionFailure() << "entry 12 not reached";
        run->Write("\r");
        return testing::AssertionSuccess();
    }

    // The music screen at full brightness: its text in place and the fade done.
    testing::AssertionResult WaitMusicScreen()
    {
        if (run->WaitFor(MusicScreenShows, kLimitMs) && Settled())
            return testing::AssertionSuccess();
        std::string rows;
        for (int r = 0; r < 25; r++)
            rows += run->screen.RowText(r) + "\n";
        return testing::AssertionFailure() << "music screen not seen:\n" << rows;
    }

    // Nothing more arrives for a while: the fade-in has ended.
    bool Settled()
    {
        for (size_t before = run->output.size();; before = run->output.size()) {
            run->Pump(300);
            if (run->output.size() == before)
                return true;
        }
    }

    TempDir dir;
    std::unique_ptr<PtyRun> run;
};

TEST_F(MusicMenuTest, EntryTwelveShowsTheSongsAndEscapeComesBackToIt)
{
    ASSERT_TRUE(OpenMusicMenu());
    ASSERT_TRUE(WaitMusicScreen());
    size_t shown = run->output.size();
    run->Write("2132");
    run->Pump(500);
    EXPECT_EQ(run->output.size(), shown) << "the screen changed while the menu was shown";
    run->Write("\x1b");
    ASSERT_TRUE(run->WaitFor([](const VtScreen& s) { return MenuAt(s, 12); }, kLimitMs))
        << "not back on the main menu with entry 12 highlighted";
    EXPECT_FALSE(MusicScreenShows(run->screen));

    // Every key before that Escape has been taken. With both songs spoilt now, the keys that
    // load nothing leave the run going: sound off, the arrows, Enter, other keys.
    WriteFile(dir.path / "fuxored.s3m", "not a song");
    WriteFile(dir.path / "kob-tech.s3m", "not a song");
    run->Write("\r");
    ASSERT_TRUE(WaitMusicScreen());
    run->Write(std::string("3") + kDown + "\x1b[A" + "x4\r3");
    run->Write("\x1b");
    EXPECT_TRUE(run->WaitFor([](const VtScreen& s) { return MenuAt(s, 12); }, kLimitMs));
    run->Write("\x1b");
    ExitStatus st = run->WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == 0) << Describe(st) << "\n" << run->screen.RowText(24);
}

// With the music off, Enter on entry 12 fades the menu out and back in, and that is all.
TEST_F(MusicMenuTest, WithMusicOffEntryTwelveOnlyFades)
{
    ASSERT_TRUE(OpenMusicMenu({"/s"}));
    size_t entered = run->output.size();
    bool faded = false;
    EXPECT_TRUE(run->WaitFor(
        [&](const VtScreen& s) {
            faded = faded || Black(s.Cell(kMenuRow + 12, kMenuCol).bg);
            return faded && MenuAt(s, 12);
        },
        kLimitMs))
        << "no fade out and back to entry 12";
    ASSERT_TRUE(Settled());
    std::string after = run->output.substr(entered);
    EXPECT_EQ(after.find("kob-tech"), std::string::npos) << "the music screen was drawn";
    EXPECT_EQ(after.find("fuxored"), std::string::npos) << "the music screen was drawn";
    EXPECT_TRUE(MenuAt(run->screen, 12));
    run->Write("\x1b");
    ExitStatus st = run->WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == 0) << Describe(st);
}

// A switch reads the song file again: one that went bad since the start shows it. The error
// comes from inside the menu, so the screen is cleared in the menu's white on black.
TEST_F(MusicMenuTest, KeysLoadTheirSongAgainAndABadOneEndsTheRun)
{
    struct Case {
        const char* name;
        const char* keys;
        const char* spoilt;  // the song file made unreadable as a song once the menu shows
    };
    const Case cases[] = {
        {"1 reloads the song playing", "1", "fuxored.s3m"},
        {"2 loads the second song", "2", "kob-tech.s3m"},
        {"2, then 1 goes back to the first", "21", "fuxored.s3m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(OpenMusicMenu());
        ASSERT_TRUE(WaitMusicScreen());
        WriteFile(dir.path / c.spoilt, "not a song");
        run->Write(c.keys);
        ExpectSongErrorEnd(*run, "mikmod error: Module format not recognized");
        EXPECT_TRUE(ClearedIn(run->output, Black, "black"));
    }
}

}  // namespace
}  // namespace kob
