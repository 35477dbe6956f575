// The DOS keyboard codes the loops read with KeyCode: ordinary keys give their character code,
// extended keys their scan code. Both share one set of values, so "H" is Up and "P" is Down.
#pragma once
#include <cstdint>

#include "display/model/screen.h"

namespace kob {

constexpr uint16_t KEY_ENTER = 13;
constexpr uint16_t KEY_ESCAPE = 27;
constexpr uint16_t KEY_1 = '1';
constexpr uint16_t KEY_2 = '2';
constexpr uint16_t KEY_3 = '3';
constexpr uint16_t KEY_SPACE = ' ';
constexpr uint16_t KEY_B = 'b';  // a pager's page back

// Scan codes, read after the 0 that announces an extended key.
constexpr uint8_t SCAN_CTRL_AT = 3;
constexpr uint8_t SCAN_SHIFT_TAB = 15;
constexpr uint8_t SCAN_F1 = 59;  // F1-F10 are 59-68
constexpr uint8_t SCAN_HOME = 71;
constexpr uint8_t SCAN_UP = 72;
constexpr uint8_t SCAN_PGUP = 73;
constexpr uint8_t SCAN_LEFT = 75;
constexpr uint8_t SCAN_RIGHT = 77;
constexpr uint8_t SCAN_END = 79;
constexpr uint8_t SCAN_DOWN = 80;
constexpr uint8_t SCAN_PGDN = 81;
constexpr uint8_t SCAN_INS = 82;
constexpr uint8_t SCAN_DEL = 83;
constexpr uint8_t SCAN_F11 = 133;
constexpr uint8_t SCAN_F12 = 134;

// A click of the first mouse button on a cell comes through the same path as the keys, as a
// code above every key's (the PC's are 0-255): loops that know nothing of clicks ignore it as
// any other code, and display/clicks.h says what it does on each screen. The wheel comes as
// Up and Down instead, a notch a row.
constexpr uint16_t KEY_CLICK = 0x100;  // + (row - 1) * 80 + (col - 1)
constexpr uint16_t KEY_CLICK_END = KEY_CLICK + SCREEN_COLS * SCREEN_ROWS;

constexpr uint16_t click_code(int col, int row)
{
    return uint16_t(KEY_CLICK + (row - 1) * SCREEN_COLS + (col - 1));
}
constexpr bool is_click(uint16_t code) { return code >= KEY_CLICK && code < KEY_CLICK_END; }
constexpr int click_col(uint16_t code) { return (code - KEY_CLICK) % SCREEN_COLS + 1; }
constexpr int click_row(uint16_t code) { return (code - KEY_CLICK) / SCREEN_COLS + 1; }

// What a click on a main menu label gives (display/clicks.h): the entry it picked.
constexpr uint16_t KEY_PICK = KEY_CLICK_END;  // + the entry, 0-13

}  // namespace kob
