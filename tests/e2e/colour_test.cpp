// Colour depth: 24-bit when the terminal announces it or keeps a 24-bit colour it is given.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty.h"

namespace kob {
namespace {

// The highlight's cyan at the top fade level: 6-bit 41 widened to 8 bits.
const char* const kCyan24 = "48;2;0;166;166";

TEST(Colour, TrueColourFromTheTerminalsOwnAnswer)
{
    for (const char* env : {"COLORTERM=truecolor", "COLORTERM"}) {
        SCOPED_TRACE(env);
        RunOptions o;
        o.argv = {KOB_BINARY, "/s"};
        o.cwd = KOB_BUILD_DIR;
        o.env = {env};  // the bare name removes it: libvterm still echoes a 24-bit colour back
        PtyRun run(o);
        ASSERT_TRUE(run.Started());
        EXPECT_TRUE(run.WaitForOutput(kCyan24));
        EXPECT_EQ(run.output.find("48;5;"), std::string::npos);
        run.Write("\x1b");
        EXPECT_EQ(run.WaitExit().code, 0);
    }
}

}  // namespace
}  // namespace kob
