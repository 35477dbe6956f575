#pragma once
// Terminal input -> DOS keyboard codes.
//
// A pure state machine: it is fed the bytes read from the terminal together with the time they
// were read, and it hands out the byte stream a DOS program gets from getch(), plus the mouse:
// a click of the first button on a cell of the screen as its click code (display/model/keycodes.h),
// the wheel as Up and Down. It never reads the clock, never allocates and never blocks, so
// every rule (the Escape wait included) can be tested with made-up times.
#include <cstddef>
#include <cstdint>

#include "display/model/cp437.h"

namespace kob {

constexpr int64_t ESC_WAIT_US = 25000;  // a lone ESC is Escape when nothing follows this soon

constexpr size_t KEYS_SEQ_MAX = 64;     // longest sequence kept whole; longer ones are dropped
constexpr size_t KEYS_QUEUE_MAX = 256;  // codes waiting to be read; further keys are dropped,
                                        // so the reader stops reading while it is nearly full

// Called with each non-key sequence the terminal sent (replies to queries: DA1 "CSI ? ... c",
// DECRQM "CSI ? Ps ; Pm $ y", cursor position "CSI r ; c R" etc.), whole, ESC included.
using ReplySink = void (*)(const unsigned char* seq, size_t len, void* user);

// Where the decoder is inside an escape sequence.
enum class KeyState : uint8_t {
    Ground,  // between sequences
    Esc,     // after ESC
    Csi,     // after ESC [
    Linux,   // after ESC [ [ (linux console F1-F5)
    Mouse,   // after ESC [ M, counting the three report bytes
    Ss3,     // after ESC O
    Str,     // inside OSC, DCS, APC, PM or SOS, up to ST or BEL
    StrEsc,  // ESC seen inside a string: ST if a backslash follows
};

struct KeyDecoder {
    ReplySink sink = nullptr;
    void* user = nullptr;

    // The sequence being read, ESC included. Past KEYS_SEQ_MAX bytes the rest is still read up
    // to its end, so its tail is not typed, but the sequence is then dropped without a reply.
    KeyState state = KeyState::Ground;
    unsigned char seq[KEYS_SEQ_MAX] = {};
    uint8_t seq_len = 0;
    bool seq_overflow = false;
    uint8_t mouse_left = 0;   // report bytes still to come in KeyState::Mouse
    int64_t seq_last_us = 0;  // when the last byte of the pending sequence came

    // A UTF-8 character split across reads.
    Utf8Reader u8;

    // Where the 80x25 screen sits on the terminal: terminal column screen_left + 1 is its
    // column 1 (it is centred in a larger terminal). Clicks count only while it is shown.
    int screen_left = 0, screen_top = 0;
    bool screen_shown = true;

    // Codes ready for keys_read, a ring.
    uint16_t queue[KEYS_QUEUE_MAX] = {};
    uint16_t q_head = 0;
    uint16_t q_count = 0;
};

void keys_init(KeyDecoder& d, ReplySink sink = nullptr, void* user = nullptr);
// Bytes may be split anywhere between calls. A pending sequence whose wait ran out before
// now_us is settled first, exactly as keys_tick(d, now_us) would.
void keys_feed(KeyDecoder& d, const unsigned char* data, size_t len, int64_t now_us);
// Settles a pending lone ESC whose wait is over (Escape), and likewise any unfinished sequence:
// ESC plus one character is Alt+that character, a string introducer followed by ESC is Alt+the
// introducer then Escape, anything longer is dropped.
void keys_tick(KeyDecoder& d, int64_t now_us);
int64_t keys_deadline(const KeyDecoder& d);  // when keys_tick is next due, or -1 if never
bool keys_ready(const KeyDecoder& d);        // a code can be read now
size_t keys_room(const KeyDecoder& d);       // codes the queue can still take
int keys_read(KeyDecoder& d);                // next code, -1 if none

// Where the screen is for the clicks that come from now on: its top left cell is terminal
// column left + 1, row top + 1. Not shown (the terminal is too small for it): clicks are
// dropped, the wheel still scrolls.
void keys_set_screen(KeyDecoder& d, int left, int top, bool shown);

}  // namespace kob
