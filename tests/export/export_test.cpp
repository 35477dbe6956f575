// kob003-export end to end: the tool is run once into a fresh folder, and what it wrote is
// decoded and held against the issue's cells, the VGA palette, the font and the CP437 table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "content/content.h"
#include "display/model/cp437.h"
#include "display/vga/font.h"
#include "export/export.h"
#include "tests/support/picture.h"

namespace kob {
namespace {

namespace fs = std::filesystem;

// The VGA's sixteen text colours at power-on, as 8-bit RGB.
constexpr uint32_t VGA_COLOURS[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ToolRun RunExport(const std::string& args)
{
    fs::path logs = fs::temp_directory_path() / ("kob003-export-test-" + std::to_string(getpid()));
    fs::create_directories(logs);
    std::string command = std::string("'") + KOB_EXPORT_BINARY + "' " + args + " >'" +
                          (logs / "out").string() + "' 2>'" + (logs / "err").string() + "'";
    ToolRun run;
    int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Slurp(logs / "out");
    run.err = Slurp(logs / "err");
    fs::remove_all(logs);
    return run;
}

class ExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = fs::temp_directory_path() / ("kob003-export-" + std::to_string(getpid()));
        fs::remove_all(dir);
        run = RunExport("'" + (dir / "issue").string() + "'");  // a folder that is not there yet
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    static fs::path Written(const std::string& file) { return dir / "issue" / file; }

    static fs::path dir;
    static ToolRun run;
};

fs::path ExportTest::dir;
ToolRun ExportTest::run;

// Every dot of every cell: the glyph's dots from the font (the ninth repeating the eighth for
// 0xC0-0xDF) in the cell's foreground, the rest in its background, blinking text shown.
// Gives the first cell that differs, or "".
std::string FirstWrongCell(const Picture& picture, const unsigned char* cells, int rows)
{
    for (int row = 0; row < rows; row++) {
        for (int col = 0; col < 80; col++) {
            uint8_t code = cells[(row * 80 + col) * 2], attr = cells[(row * 80 + col) * 2 + 1];
            uint32_t fg = VGA_COLOURS[attr & 15], bg = VGA_COLOURS[attr >> 4 & 7];
            for (int y = 0; y < 16; y++) {
                for (int x = 0; x < 9; x++) {
                    int bit = x < 8 ? 7 - x : (code >= 0xC0 && code <= 0xDF ? 0 : -1);
                    bool on = bit >= 0 && (VGA_FONT[code][y] >> bit & 1);
                    if (picture.at(col * 9 + x, row * 16 + y) != (on ? fg : bg))
                        return "row " + std::to_string(row + 1) + " column " +
                               std::to_string(col + 1) + " dot " + std::to_string(x) + "," +
                               std::to_string(y);
                }
            }
        }
    }
    return "";
}

TEST_F(ExportTest, CreatesTheFolderAndSaysWhatItWrote)
{
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("15 pictures"), std::string::npos) << run.out;
}

TEST_F(ExportTest, IntroPictureMatchesTheScreenCellForCell)
{
    Picture picture;
    ASSERT_TRUE(ReadPng(Written("intro.png"), picture));
    ASSERT_EQ(picture.width, 720);
    ASSERT_EQ(picture.height, 400);
    EXPECT_EQ(FirstWrongCell(picture, INTRO, 25), "");
}

// Every other screen and article too, at its full height; article 10 has blinking text,
// which a picture shows in its visible phase.
TEST_F(ExportTest, EveryPictureMatchesItsCellsAtItsFullHeight)
{
    bool some_blink = false;
    for (const ExportPiece& piece : export_pieces()) {
        Picture picture;
        ASSERT_TRUE(ReadPng(Written(piece.name + ".png"), picture)) << piece.name;
        ASSERT_EQ(picture.width, 720) << piece.name;
        ASSERT_EQ(picture.height, piece.rows * 16) << piece.name;
        EXPECT_EQ(FirstWrongCell(picture, piece.cells, piece.rows), "") << piece.name;
        for (int i = 1; i < piece.rows * 160; i += 2)
            some_blink |= (piece.cells[i] & 0x80) != 0;
    }
    EXPECT_TRUE(some_blink) << "no exported cell blinks: the visible phase goes unchecked";
}

// The characters through the CP437 table, one line a row, without the blanks at its end.
std::string ExpectedText(const unsigned char* cells, int rows)
{
    std::string text;
    for (int row = 0; row < rows; row++) {
        std::string line;
        for (int col = 0; col < 80; col++) {
            uint8_t code = cells[(row * 80 + col) * 2];
            append_utf8(line, code == 0 || code == 0xFF ? U' ' : char32_t(CP437_TO_UNICODE[code]));
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

TEST_F(ExportTest, ArticleTextIsItsCharactersThroughTheCodePage)
{
    std::vector<ExportPiece> pieces = export_pieces();
    for (int i = 0; i < ARTICLE_COUNT; i++) {
        const ExportPiece& piece = pieces[3 + i];
        ASSERT_EQ(piece.cells, ARTICLES[i].image) << piece.name;
        EXPECT_EQ(Slurp(Written(piece.name + ".txt")),
                  ExpectedText(ARTICLES[i].image, ARTICLES[i].rows))
            << piece.name;
    }
    EXPECT_EQ(Slurp(Written("intro.txt")), ExpectedText(INTRO, 25));
}

TEST_F(ExportTest, FilesAreNamedAfterTheScreensAndTheArticleTitles)
{
    std::vector<ExportPiece> pieces = export_pieces();
    ASSERT_EQ(pieces.size(), 3u + ARTICLE_COUNT);
    const char* const expected[] = {"intro", "header", "music",
                                    "article02-who-we-are-how-to-get-in-touch-with-us",
                                    "article10-its-just-like-christmas"};
    for (const char* name : expected) {
        EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(), [&](const ExportPiece& p) {
            return p.name == name;
        })) << name;
        EXPECT_TRUE(fs::exists(Written(std::string(name) + ".png"))) << name;
        EXPECT_TRUE(fs::exists(Written(std::string(name) + ".txt"))) << name;
    }
}

// ---- the icon

bool BlankCell(const unsigned char* cells, int row, int col)
{
    uint8_t code = cells[(row * 80 + col) * 2], attr = cells[(row * 80 + col) * 2 + 1];
    return (code == ' ' || code == 0 || code == 0xFF) && (attr >> 4 & 7) == 0;
}

// The logo's rectangle on the main menu is tight and whole: ink on each of its four edges,
// nothing but blank black cells beside it (above it is the screen's rail, below it the
// spaced-out "kids of the basement" line, which the icon leaves out).
TEST(Icon, TheLogoRectangleHoldsTheWholeLogo)
{
    const int top = LOGO_TOP, bottom = LOGO_TOP + LOGO_ROWS - 1;
    const int left = LOGO_LEFT, right = LOGO_LEFT + LOGO_COLS - 1;
    bool ink_top = false, ink_bottom = false, ink_left = false, ink_right = false;
    for (int col = left; col <= right; col++) {
        ink_top |= !BlankCell(INTRO, top, col);
        ink_bottom |= !BlankCell(INTRO, bottom, col);
    }
    for (int row = top; row <= bottom; row++) {
        ink_left |= !BlankCell(INTRO, row, left);
        ink_right |= !BlankCell(INTRO, row, right);
        EXPECT_TRUE(BlankCell(INTRO, row, left - 1)) << "left of the logo, row " << row + 1;
        EXPECT_TRUE(BlankCell(INTRO, row, right + 1)) << "right of the logo, row " << row + 1;
    }
    EXPECT_TRUE(ink_top && ink_bottom && ink_left && ink_right) << "the rectangle is not tight";
}

// Red, green and blue of the non-black pixels in a rectangle, summed; and its bounds.
struct Ink {
    double sum[3] = {0, 0, 0};
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

Ink InkOf(const Picture& p, int x0, int y0, int w, int h)
{
    Ink ink;
    for (int y = y0; y < y0 + h; y++) {
        for (int x = x0; x < x0 + w; x++) {
            uint32_t c = p.at(x, y);
            if (c == 0)
                continue;
            for (int i = 0; i < 3; i++)
                ink.sum[i] += c >> (16 - 8 * i) & 0xff;
            ink.left = std::min(ink.left, x - x0), ink.right = std::max(ink.right, x - x0);
            ink.top = std::min(ink.top, y - y0), ink.bottom = std::max(ink.bottom, y - y0);
        }
    }
    return ink;
}

// kob003-icons as the build runs it: each size a square PNG in the hicolor layout, the logo
// across it less a small margin, centred, as tall as a VGA monitor showed it (4:3), and made
// of the logo's own colours in the same mix, averaged down rather than picked.
TEST_F(ExportTest, TheIconIsTheMainMenusLogoInEverySize)
{
    Picture intro;
    ASSERT_TRUE(ReadPng(Written("intro.png"), intro));
    int lw = LOGO_COLS * 9, lh = LOGO_ROWS * 16;
    Ink logo = InkOf(intro, LOGO_LEFT * 9, LOGO_TOP * 16, lw, lh);
    double shown_aspect = double(logo.right - logo.left + 1) /
                          ((logo.bottom - logo.top + 1) * (720 * 3.0 / 4.0) / 400);

    fs::path icons = dir / "icons";
    std::string command = std::string("'") + KOB_ICONS_BINARY + "' '" + icons.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int size : {16, 32, 48, 128, 256}) {
        SCOPED_TRACE(size);
        std::string n = std::to_string(size);
        Picture icon;
        ASSERT_TRUE(ReadPng(icons / (n + "x" + n) / "apps" / "kob003.png", icon));
        ASSERT_EQ(icon.width, size);
        ASSERT_EQ(icon.height, size);
        Ink ink = InkOf(icon, 0, 0, size, size);
        int margin = size / 16;
        EXPECT_NEAR(ink.left, margin, 1);
        EXPECT_NEAR(size - 1 - ink.right, margin, 1);
        EXPECT_NEAR(ink.top + ink.bottom, size - 1, 2) << "not centred";
        double aspect = double(ink.right - ink.left + 1) / (ink.bottom - ink.top + 1);
        EXPECT_NEAR(aspect, shown_aspect, shown_aspect * (size < 48 ? 0.25 : 0.06));
        for (int i = 1; i < 3; i++)
            EXPECT_NEAR(ink.sum[i] / ink.sum[0], logo.sum[i] / logo.sum[0],
                        logo.sum[i] / logo.sum[0] * 0.03)
                << "the mix of colours, channel " << i;
    }
}

TEST(ExportCommandLine, UsageAndErrorsGiveTheirStatus)
{
    fs::path file = fs::temp_directory_path() / ("kob003-export-file-" + std::to_string(getpid()));
    std::ofstream(file) << "not a folder\n";
    struct Case {
        std::string args;
        int status;
        const char* in_out;
        const char* in_err;
    } cases[] = {
        {"", 2, "", "usage: kob003-export DIR"},
        {"a b", 2, "", "usage: kob003-export DIR"},
        {"--help", 0, "usage: kob003-export DIR", ""},
        {"'" + (file / "issue").string() + "'", 1, "", "kob003-export-file-"},
    };
    for (const Case& c : cases) {
        ToolRun run = RunExport(c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_NE(run.out.find(c.in_out), std::string::npos) << c.args << ": " << run.out;
        EXPECT_NE(run.err.find(c.in_err), std::string::npos) << c.args << ": " << run.err;
    }
    fs::remove(file);
}

TEST(ExportCommandLine, OutputThatCannotBeWrittenIsAnError)
{
    fs::path dir = fs::temp_directory_path() / ("kob003-export-full-" + std::to_string(getpid()));
    fs::path err = dir.string() + ".err";
    for (std::string args : {"'" + (dir / "issue").string() + "'", std::string("--help")}) {
        std::string command = std::string("'") + KOB_EXPORT_BINARY + "' " + args +
                              " >/dev/full 2>'" + err.string() + "'";
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << args << ": " << status;
        EXPECT_EQ(Slurp(err),
                  "kob003-export: cannot write to standard output: No space left on device\n")
            << args;
    }
    fs::remove_all(dir);
    fs::remove(err);
}

// ---------------------------------------------------------------- files kept whole

using Files = std::map<std::string, std::string>;  // name -> bytes

Files FilesIn(const fs::path& dir)
{
    Files files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = Slurp(entry.path());
    return files;
}

// What a run left: "" when every file is one of the export's, byte for byte as the export
// writes it, and nothing else is there (no temporary file); else what is wrong.
std::string NotWhole(const fs::path& dir, const Files& whole)
{
    std::string wrong;
    for (const auto& [name, bytes] : FilesIn(dir)) {
        auto it = whole.find(name);
        if (it == whole.end())
            wrong += name + " should not be there; ";
        else if (bytes != it->second)
            wrong += name + " has " + std::to_string(bytes.size()) + " bytes, not the " +
                     std::to_string(it->second.size()) + " it should; ";
    }
    return wrong;
}

// A folder of the system's temporary one holding one finished export, removed afterwards.
struct Exported {
    Exported()
    {
        dir = fs::temp_directory_path() / ("kob003-export-whole-" + std::to_string(getpid()));
        fs::remove_all(dir);
        run = RunExport("'" + (dir / "issue").string() + "'");
        if (run.status == 0)
            files = FilesIn(dir / "issue");
    }
    ~Exported() { fs::remove_all(dir); }
    fs::path dir;
    ToolRun run;
    Files files;
};

// Starts the export into dir and sends SIGINT once it has opened `opens` files there (at once
// when 0), watched through inotify; gives the wait status.
int ExportInterruptedAfter(const fs::path& dir, int opens)
{
    int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, dir.c_str(), IN_OPEN) < 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(KOB_EXPORT_BINARY, KOB_EXPORT_BINARY, dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    alignas(inotify_event) char events[4096];
    pollfd ready = {watch, POLLIN, 0};
    for (int seen = 0; seen < opens && poll(&ready, 1, 10000) == 1;) {
        ssize_t n = read(watch, events, sizeof events);
        if (n <= 0)
            break;
        for (char* p = events; p < events + n;
             p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            seen++;
    }
    kill(pid, SIGINT);
    int status = -1;
    waitpid(pid, &status, 0);
    close(watch);
    return status;
}

// The reader's earlier export survives a run stopped at any point: at once, and right after the
// export opened its first, second, ... file.
TEST(ExportKeepsFilesWhole, WhenInterrupted)
{
    Exported before;
    ASSERT_EQ(before.run.status, 0) << before.run.err;
    fs::path issue = before.dir / "issue";
    for (int opens : {0, 0, 1, 2, 3, 6, 11, 17, 24, 29}) {
        int status = ExportInterruptedAfter(issue, opens);
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "after " << opens << " files opened: wait status " << status;
        EXPECT_EQ(NotWhole(issue, before.files), "") << "after " << opens << " files opened";
    }
}

// A small tmpfs of its own, mounted where the test says; unmounted when done.
struct SmallDisk {
    SmallDisk(const fs::path& where, const std::string& size) : path(where)
    {
        fs::create_directories(path);
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0)
            mounted = true;
        else
            why = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // Fills what space is left with a file of its own.
    void Fill()
    {
        std::ofstream filler(path / "filler", std::ios::binary);
        std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())))
            ;
    }
    fs::path path;
    bool mounted = false;
    std::string why;
};

// The message of a failed run on a full disk: the file under the folder, and the reason.
void ExpectNoSpaceMessage(const ToolRun& run, const fs::path& dir)
{
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("kob003-export: " + dir.string() + "/", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(": cannot write: No space left on device\n"), std::string::npos)
        << run.err;
}

TEST(ExportKeepsFilesWhole, OnAFullDisk)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs to fill needs root";
    Exported whole;
    ASSERT_EQ(whole.run.status, 0) << whole.run.err;

    // Room for a few files: those written are whole, the one that did not fit is not there.
    SmallDisk small(whole.dir / "small", "200k");
    if (!small.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.why;
    ToolRun run = RunExport("'" + (small.path / "issue").string() + "'");
    ExpectNoSpaceMessage(run, small.path / "issue");
    EXPECT_EQ(NotWhole(small.path / "issue", whole.files), "");
    EXPECT_GT(FilesIn(small.path / "issue").size(), 0u) << "the disk held no file at all";

    // Exported once, then again onto the disk filled up: every file as the first run left it.
    SmallDisk full(whole.dir / "full", "2m");
    ASSERT_TRUE(full.mounted) << full.why;
    ASSERT_EQ(RunExport("'" + (full.path / "issue").string() + "'").status, 0);
    full.Fill();
    run = RunExport("'" + (full.path / "issue").string() + "'");
    ExpectNoSpaceMessage(run, full.path / "issue");
    EXPECT_EQ(NotWhole(full.path / "issue", whole.files), "");
    EXPECT_EQ(FilesIn(full.path / "issue").size(), whole.files.size());
}

}  // namespace
}  // namespace kob
