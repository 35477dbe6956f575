#include "articles/viewer.h"

#include "content/content.h"
#include "display/console.h"
#include "display/model/keycodes.h"
#include "display/palette.h"
#include "display/show.h"

namespace kob {

static void draw_frame(const char* byline, const char* title)
{
    showansi(0, HEADER, 25);
    setfg(0);
    setbg(6);
    gotoxy(TITLE_COL, TITLE_ROW);
    writetext(title);
    gotoxy(TITLE_COL, BYLINE_ROW);
    writetext(byline);
}

static void draw_window(const uint8_t* image, int top)
{
    putcells(1, WINDOW_FIRST_ROW, SCREEN_COLS, WINDOW_FIRST_ROW + WINDOW_ROWS - 1,
             image + top * SCREEN_COLS * 2);
}

// Space and "b" page as in a pager; they are the page keys from here on.
static uint16_t pager_key(uint16_t key)
{
    if (key == KEY_SPACE)
        return SCAN_PGDN;
    if (key == KEY_B)
        return SCAN_PGUP;
    return key;
}

// The new top for a key, kept within 0 and rows - 16; -1 when the key does not scroll.
static int scrolled_top(uint16_t key, int top, int last_top)
{
    switch (key) {
    case SCAN_UP: return top > 0 ? top - 1 : top;
    case SCAN_DOWN: return top < last_top ? top + 1 : top;
    case SCAN_PGDN: return top + WINDOW_ROWS < last_top ? top + WINDOW_ROWS : last_top;
    case SCAN_PGUP: return top - WINDOW_ROWS > 0 ? top - WINDOW_ROWS : 0;
    case SCAN_HOME: return 0;
    case SCAN_END: return last_top;
    default: return -1;
    }
}

void readarticle(const uint8_t* image, uint16_t rows, int top, const char* byline,
                 const char* title)
{
    fadeout();
    draw_frame(byline, title);
    int last_top = rows - WINDOW_ROWS;
    bool redraw = true, first = true;
    for (;;) {
        if (redraw) {
            draw_window(image, top);
            if (first) {
                first = false;
                fadein();
            }
        }
        redraw = false;
        music_update();
        uint16_t key = pager_key(KeyCode());
        if (key == KEY_ESCAPE) {
            setfg(7);
            setbg(0);
            return;
        }
        int next = scrolled_top(key, top, last_top);
        // Up, Down, Home and End at their ends leave the window alone; the page keys always
        // redraw.
        if (next >= 0 && (next != top || key == SCAN_PGUP || key == SCAN_PGDN)) {
            top = next;
            redraw = true;
        }
    }
}

void showarticle(int entry)
{
    const ArticleEntry& a = ARTICLES[entry];
    readarticle(a.image, a.rows, 0, a.byline, a.title);
}

}  // namespace kob
