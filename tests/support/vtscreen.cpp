/*
 * Runs a program's output through libvterm and reads the resulting grid back as cells, text,
 * cursor position and terminal modes. Feed pushes bytes into the emulator, which updates its own
 * cells and calls back while it parses; the callbacks keep mode flags and reply bytes in the
 * VtScreen. The readers ask libvterm at the moment of the call, so they show the state left by the
 * last Feed or Resize. The callbacks find their VtScreen through the user pointer registered in
 * the constructor, so the object must stay at one address until the destructor frees the emulator.
 */
#include "tests/support/vtscreen.h"

#include <vterm.h>

#include "display/model/cp437.h"

namespace kob {
namespace {

// libvterm marks the right half of a double-width glyph with this value.
constexpr uint32_t kWideContinuation = 0xFFFFFFFFu;

int OnSetTermProp(VTermProp prop, VTermValue* val, void* user)
{
    auto* self = static_cast<VtScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE)
        self->cursor_visible = val->boolean;
    if (prop == VTERM_PROP_ALTSCREEN)
        self->altscreen = val->boolean;
    return 1;
}

void OnOutput(const char* s, size_t len, void* user)
{
    static_cast<VtScreen*>(user)->replies.append(s, len);
}

const VTermScreenCallbacks kCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = OnSetTermProp,
    .bell = nullptr,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

// Takes the colour by value because libvterm converts in place: the caller's cell keeps its
// original colour, including the flags that mark a default colour.
Rgb Resolve(const VTermScreen* screen, VTermColor c)
{
    if (VTERM_COLOR_IS_INDEXED(&c))
        vterm_screen_convert_color_to_rgb(screen, &c);
    return Rgb{c.rgb.red, c.rgb.green, c.rgb.blue};
}

bool Inside(const VtScreen& s, int row, int col)
{
    return row >= 0 && row < s.rows && col >= 0 && col < s.cols;
}

// Appends the cell's glyph (with combining marks); nothing for the right half of a wide glyph.
void AppendCellText(const VtScreen& s, int row, int col, std::string& out)
{
    VTermScreenCell cell{};
    vterm_screen_get_cell(s.screen, VTermPos{row, col}, &cell);
    if (cell.chars[0] == kWideContinuation)
        return;
    // A cell without a glyph still gives a space, so the columns after it stay in place in the
    // text.
    if (cell.chars[0] == 0) {
        out += ' ';
        return;
    }
    // The array has no closing zero when every slot is used, hence the bound as well.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        append_utf8(out, cell.chars[i]);
}

}  // namespace

VtScreen::VtScreen(int rows_, int cols_) : rows(rows_), cols(cols_)
{
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, OnOutput, this);
    screen = vterm_obtain_screen(vt);
    // Without an alternate buffer libvterm ignores ?1049h and never reports the switch.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_set_callbacks(screen, &kCallbacks, this);
    // The reset comes before any input, as libvterm requires, and after the callbacks so that they
    // hear the modes it sets.
    vterm_screen_reset(screen, 1);
}

VtScreen::~VtScreen() { vterm_free(vt); }

void VtScreen::Feed(std::string_view bytes)
{
    if (!bytes.empty())
        vterm_input_write(vt, bytes.data(), bytes.size());
}

void VtScreen::Resize(int rows_, int cols_)
{
    rows = rows_;
    cols = cols_;
    vterm_set_size(vt, rows, cols);
}

VtCell VtScreen::Cell(int row, int col) const
{
    VtCell out;
    if (!Inside(*this, row, col))
        return out;
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
    // An empty cell and the right half of a wide glyph both keep the default space.
    if (cell.chars[0] != 0 && cell.chars[0] != kWideContinuation)
        out.ch = cell.chars[0];
    out.fg = Resolve(screen, cell.fg);
    out.bg = Resolve(screen, cell.bg);
    out.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
    out.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
    out.blink = cell.attrs.blink;
    out.bold = cell.attrs.bold;
    out.reverse = cell.attrs.reverse;
    return out;
}

std::string VtScreen::Text(int row, int col, int count) const
{
    std::string out;
    // Columns outside the screen are skipped, not padded: on 80 columns, Text(0, 78, 5) covers
    // just columns 78 and 79.
    for (int c = col; c < col + count; ++c)
        if (Inside(*this, row, c))
            AppendCellText(*this, row, c, out);
    return out;
}

std::string VtScreen::RowText(int row) const { return Text(row, 0, cols); }

VtPos VtScreen::Cursor() const
{
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return VtPos{pos.row, pos.col};
}

std::string VtScreen::TakeReplies()
{
    std::string out;
    out.swap(replies);
    return out;
}

}  // namespace kob
