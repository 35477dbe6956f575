/*
 * Turns a run's ending, its raw output and the test terminal's cells into answers and wording that
 * tests can check or print. The colour tests all rest on Near, and MenuAt combines them with the
 * label table. No state is kept between calls.
 */
#include "tests/support/kit.h"

#include <cstdio>
#include <cstdlib>

#include "content/content.h"

namespace kob {

std::string Describe(const ExitStatus& st)
{
    // The time limit is asked first, since a run killed for it would otherwise read as an ordinary
    // signal.
    if (st.timed_out)
        return "did not end within the limit (killed)";
    if (!st.exited)
        return "killed by signal " + std::to_string(st.signal);
    return "exit code " + std::to_string(st.code);
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

int RowWith(const VtScreen& s, const std::string& text)
{
    for (int row = 0; row < s.Rows(); row++)
        if (s.RowText(row).find(text) != std::string::npos)
            return row;
    return -1;
}

bool Near(Rgb c, int r, int g, int b, int by)
{
    return std::abs(c.r - r) <= by && std::abs(c.g - g) <= by && std::abs(c.b - b) <= by;
}

bool Cyan(Rgb c) { return Near(c, 0, 170, 170, 40); }
bool Black(Rgb c) { return Near(c, 0, 0, 0, 24); }

bool MenuAt(const VtScreen& s, int entry, int row0, int col0)
{
    for (int i = 0; i < LABEL_COUNT; i++) {
        int row = row0 + kMenuRow + i;
        if (s.Text(row, col0 + kMenuCol, LABEL_WIDTH) != LABELS[i])
            return false;
        Rgb bg = s.Cell(row, col0 + kMenuCol).bg;
        // An entry outside the table matches a menu with no highlight.
        if (i == entry ? !Cyan(bg) : !Black(bg))
            return false;
    }
    return true;
}

std::string Visible(const std::string& bytes)
{
    std::string out;
    // Unsigned, so that bytes from 0x80 up compare and print as \x80 to \xff.
    for (unsigned char ch : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", ch);
        out += ch == 0x1b ? "\\e" : ch < 0x20 || ch >= 0x7f ? hex : std::string(1, char(ch));
    }
    return out;
}

}  // namespace kob
