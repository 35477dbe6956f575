// Every article end to end: opened from the main menu, paged to its end and back, closed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/content.h"
#include "display/model/cp437.h"
#include "tests/support/kit.h"
#include "tests/support/pty.h"

namespace kob {
namespace {

constexpr int kLimitMs = 10000;  // a hang limit only
constexpr int kWindowTop = 5;    // 0-based terminal row of the article window (80x25)
constexpr int kWindowRows = 16;
constexpr int kFieldCol = 16;  // 0-based column where title and byline start
constexpr int kTitleRow = 22, kBylineRow = 23;

const char* const kDown = "\x1b[B";
const char* const kPageDown = "\x1b[6~";
const char* const kPageUp = "\x1b[5~";

// Row r of an article as the terminal shows it: its 80 glyphs in UTF-8 (a full block goes out
// as a blank in the block's colour).
std::string ArticleRow(const ArticleEntry& a, int r)
{
    std::string text;
    for (int c = 0; c < 80; c++) {
        uint8_t code = a.image[r * 160 + c * 2];
        bool blank = code == 0 || code == 0xFF || code == 0xDB;
        append_utf8(text, blank ? U' ' : char32_t(CP437_TO_UNICODE[code]));
    }
    return text;
}

// The window shows the 16 article rows from top.
bool WindowShows(const VtScreen& s, const ArticleEntry& a, int top)
{
    for (int i = 0; i < kWindowRows; i++)
        if (s.RowText(kWindowTop + i) != ArticleRow(a, top + i))
            return false;
    return true;
}

bool FieldsShow(const VtScreen& s, const ArticleEntry& a)
{
    std::string title = a.title, byline = a.byline;
    return s.Text(kTitleRow, kFieldCol, int(title.size())) == title &&
           s.Text(kBylineRow, kFieldCol, int(byline.size())) == byline;
}

TEST(Articles, EachOpensWithItsTitleScrollsToItsEndAndBack)
{
    RunOptions o;
    o.argv = {KOB_BINARY, "/s"};
    o.cwd = KOB_BUILD_DIR;
    PtyRun run(o);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitFor([](const VtScreen& s) { return MenuAt(s, 0); }, kLimitMs));

    for (int entry = 0; entry < ARTICLE_COUNT; entry++) {
        SCOPED_TRACE("entry " + std::to_string(entry) + ": " + ARTICLES[entry].title);
        const ArticleEntry& a = ARTICLES[entry];
        if (entry > 0) {
            run.Write(kDown);
            ASSERT_TRUE(run.WaitFor([&](const VtScreen& s) { return MenuAt(s, entry); }));
        }
        run.Write("\r");
        ASSERT_TRUE(run.WaitFor([&](const VtScreen& s) {
            return FieldsShow(s, a) && WindowShows(s, a, 0);
        })) << "article not opened";

        // More page downs than pages: the window stops at the last 16 rows.
        run.Write(Repeat(kPageDown, a.rows / kWindowRows + 2));
        EXPECT_TRUE(run.WaitFor([&](const VtScreen& s) {
            return WindowShows(s, a, a.rows - kWindowRows);
        })) << "end of the article not reached";
        run.Write(Repeat(kPageUp, a.rows / kWindowRows + 2));
        EXPECT_TRUE(run.WaitFor([&](const VtScreen& s) { return WindowShows(s, a, 0); }))
            << "back at the top not reached";
        EXPECT_TRUE(FieldsShow(run.screen, a));

        run.Write("\x1b");
        ASSERT_TRUE(run.WaitFor([&](const VtScreen& s) {
            return MenuAt(s, entry) && s.RowText(kTitleRow).find(a.title) == std::string::npos;
        })) << "menu not back with the same entry highlighted";
    }
    run.Write("\x1b");
    ExitStatus st = run.WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited);
    EXPECT_EQ(st.code, 0);
}

}  // namespace
}  // namespace kob
