// The DOS keyboard codes the loops read with KeyCode: ordinary keys give their character code,
// extended keys their scan code. Both share one set of values, so "H" is Up and "P" is Down.
#pragma once
#include <cstdint>

namespace kob {

constexpr uint16_t KEY_ENTER = 13;
constexpr uint16_t KEY_ESCAPE = 27;
constexpr uint16_t KEY_1 = '1';
constexpr uint16_t KEY_2 = '2';
constexpr uint16_t KEY_3 = '3';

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

}  // namespace kob
