// A terminal screen for tests: libvterm fed with the bytes a program writes, read back as
// cells with resolved colours. Works on its own (unit tests of the frame encoder) and behind
// the pseudo-terminal runner (end-to-end tests).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace kob {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct VtCell {
    char32_t ch = U' ';       // first code point; a cell never written or erased reads as a space
    Rgb fg, bg;               // 8-bit RGB, indexed colours resolved through vterm's palette
    bool fg_default = false;  // no SGR foreground in effect (fg is then vterm's default)
    bool bg_default = false;  // no SGR background in effect (bg is then vterm's default)
    bool blink = false;
    bool bold = false;
    bool reverse = false;  // fg/bg are as set, not swapped
};

struct VtPos {
    int row = 0, col = 0;  // 0-based
    friend bool operator==(const VtPos&, const VtPos&) = default;
};

// Not copyable or movable: libvterm's callbacks hold its address.
struct VtScreen {
    VtScreen(int rows, int cols);
    ~VtScreen();
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    void Feed(std::string_view bytes);
    void Resize(int rows, int cols);
    int Rows() const { return rows; }
    int Cols() const { return cols; }

    // Rows and columns are 0-based; outside the screen gives a blank VtCell / empty text.
    VtCell Cell(int row, int col) const;
    std::string RowText(int row) const;                   // all columns, as UTF-8
    std::string Text(int row, int col, int count) const;  // count cells from col, as UTF-8

    VtPos Cursor() const;
    bool CursorVisible() const { return cursor_visible; }
    bool AltScreen() const { return altscreen; }

    // Bytes the terminal sends back (answers to DA1, DSR, ...), cleared by taking them.
    std::string TakeReplies();

    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int rows = 0, cols = 0;
    bool cursor_visible = true;
    bool altscreen = false;
    std::string replies;
};

}  // namespace kob
