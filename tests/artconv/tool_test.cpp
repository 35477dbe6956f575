// The artconv tool as the build and git run it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/artconv/gen.h"
#include "tools/artconv/sauce.h"

namespace kob {
namespace {

namespace fs = std::filesystem;

// The command goes through the shell, so args may contain redirections. A tool that was killed by
// a signal gives -1, which matches no status expected here.
int Artconv(const std::string& args)
{
    int status = std::system((std::string(ARTCONV_BINARY) + " " + args).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A failed read isn't reported here; the caller's comparison of the contents has to catch it.
std::string Slurp(const fs::path& path)
{
    std::string data;
    ReadFile(path.string(), data);
    return data;
}

// The folder is named after the running test and emptied first, so output from an earlier run
// can't satisfy a check or break one.
fs::path Scratch()
{
    fs::path dir = fs::path(testing::TempDir()) /
                   ("artconv_tool_" +
                    std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

Image Cells(const std::string& bin)
{
    Image image;
    SauceInfo info;
    std::string error;
    EXPECT_TRUE(ReadBin(bin, image, info, error)) << error;
    return image;
}

// What git shows in a diff must convert back into the very same screen.
TEST(Tool, TextThenBinGivesBackEachScreen)
{
    fs::path dir = Scratch();
    for (const char* name : {"intro", "header", "music"}) {
        fs::path screen =
            fs::path(KOB_SOURCE_DIR) / "content/screens" / (std::string(name) + ".bin");
        ASSERT_TRUE(fs::exists(screen)) << screen;
        fs::path text = dir / (std::string(name) + ".txt"),
                 back = dir / (std::string(name) + ".bin");
        ASSERT_EQ(Artconv("text " + screen.string() + " > " + text.string()), 0);
        // The text is converted with a title of its own, so the two files differ in their SAUCE
        // records; that is why only the cells are compared below.
        ASSERT_EQ(Artconv("bin " + text.string() + " " + back.string() + " --title x --group kob"),
                  0);
        EXPECT_EQ(Cells(Slurp(back)).cells, Cells(Slurp(screen)).cells) << name;
    }
}

// The screens are edited as cell text beside the .bin files; both must hold the same picture.
TEST(Tool, ScreenDraftsMatchTheirBinFiles)
{
    fs::path dir = Scratch();
    for (const char* name : {"intro", "header", "music"}) {
        fs::path screens = fs::path(KOB_SOURCE_DIR) / "content/screens";
        fs::path draft = screens / (std::string(name) + ".txt");
        // Drafts are optional: a screen without one is skipped, not failed.
        if (!fs::exists(draft))
            continue;
        fs::path built = dir / (std::string(name) + ".bin");
        ASSERT_EQ(Artconv("bin " + draft.string() + " " + built.string()), 0);
        EXPECT_EQ(Cells(Slurp(built)).cells,
                  Cells(Slurp(screens / (std::string(name) + ".bin"))).cells)
            << name << ".txt and " << name << ".bin differ: rebuild the screens";
    }
}

TEST(Tool, FailedGenWritesNothing)
{
    fs::path dir = Scratch();
    fs::path out = dir / "content_data.cpp";
    // The folder holds nothing but a bad intro.bin, with no tables or other screens. The exact
    // message expected below therefore also fixes that this screen is reported before the files
    // that are absent.
    fs::create_directories(dir / "content/screens");
    std::ofstream(dir / "content/screens/intro.bin") << "not a picture";
    fs::path log = dir / "stderr.txt";
    EXPECT_EQ(
        Artconv("gen " + (dir / "content").string() + " " + out.string() + " 2> " + log.string()),
        1);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(Slurp(log), (dir / "content/screens/intro.bin").string() +
                              ":1:1: no SAUCE record at the end of the file\n");
    // A temporary file left beside the output would also count as something written.
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

TEST(Tool, BinReportsBadTextAndRejectsLongFields)
{
    fs::path dir = Scratch();
    std::ofstream(dir / "bad.txt") << "ok\n{3/x}\n";
    std::ofstream(dir / "good.txt") << "ok\n";
    fs::path log = dir / "stderr.txt";
    EXPECT_EQ(Artconv("bin " + (dir / "bad.txt").string() + " " + (dir / "o.bin").string() +
                      " 2> " + log.string()),
              1);
    EXPECT_EQ(Slurp(log).substr(0, (dir / "bad.txt:2:1: ").string().size()),
              (dir / "bad.txt:2:1: ").string());
    // The text is good this time, so only the author can fail: it has 21 characters, one more than
    // its field holds.
    EXPECT_EQ(Artconv("bin " + (dir / "good.txt").string() + " " + (dir / "o.bin").string() +
                      " --author twenty-one-characters 2> /dev/null"),
              1);
    // Both runs name the same output, so this one check covers the two failures.
    EXPECT_FALSE(fs::exists(dir / "o.bin"));
}

}  // namespace
}  // namespace kob
