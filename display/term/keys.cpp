#include "display/term/keys.h"

#include "display/model/cp437.h"
#include "display/model/keycodes.h"

// The decoder follows the usual VT input grammar: ESC starts a sequence, "ESC [" a CSI ended
// by a byte 0x40-0x7E, "ESC O" an SS3 ended likewise, "ESC ] P _ ^ X" a string ended by ST or
// BEL. Whatever is recognised as a key becomes DOS codes; a complete CSI or string that is not
// input goes to the reply sink; everything else is dropped, so no part of a sequence is ever
// typed as letters (a stray "1" would pick a song in the music menu).

namespace kob {
namespace {

constexpr uint8_t ESC = 0x1B;

// A typed character becomes its CP437 code; only 0x80-0xFF are taken, so a pasted smiley
// never turns into a control key.
int cp437_from_unicode(uint32_t cp)
{
    int code = unicode_to_cp437(cp);
    return code >= 0x80 ? code : -1;
}

// ---- output queue ----

void push_code(KeyDecoder& d, uint16_t c)
{
    if (d.q_count >= KEYS_QUEUE_MAX)
        return;
    d.queue[(d.q_head + d.q_count) % KEYS_QUEUE_MAX] = c;
    ++d.q_count;
}

// Both codes or neither: a 0 whose scan code was dropped would turn the next key into a scan
// code.
void push_extended(KeyDecoder& d, uint8_t scan)
{
    if (size_t(d.q_count) + 2 > KEYS_QUEUE_MAX)
        return;
    push_code(d, 0);
    push_code(d, scan);
}

// A key sent as one ASCII byte, given as a PC keyboard gives it.
void push_byte_key(KeyDecoder& d, uint8_t b)
{
    switch (b) {
    case '\r':
    case '\n': push_code(d, 13); break;
    case 0x7F:
    case 0x08: push_code(d, 8); break;
    case 0x00: push_extended(d, SCAN_CTRL_AT); break;  // Ctrl+@; a bare 0 would be a prefix
    default: push_code(d, b); break;
    }
}

// ---- the mouse ----

// One mouse report, the terminal's button code and cell: the first button pressed on a cell of
// the screen is a click there, the wheel is Up or Down a notch at a time, whatever modifier is
// held. Releases, other buttons, drags and clicks beside the screen do nothing.
void mouse_report(KeyDecoder& d, uint32_t button, uint32_t x, uint32_t y)
{
    constexpr uint32_t MODIFIERS = 4 | 8 | 16, MOTION = 32;
    if (button & MOTION)
        return;
    button &= ~MODIFIERS;
    if (button == 64) {
        push_extended(d, SCAN_UP);
    } else if (button == 65) {
        push_extended(d, SCAN_DOWN);
    } else if (button == 0 && d.screen_shown) {
        int col = int(x) - d.screen_left, row = int(y) - d.screen_top;
        if (col >= 1 && col <= SCREEN_COLS && row >= 1 && row <= SCREEN_ROWS)
            push_code(d, click_code(col, row));
    }
}

// ---- the pending sequence ----

void seq_add(KeyDecoder& d, uint8_t b, int64_t now)
{
    d.seq_last_us = now;
    if (d.seq_len < KEYS_SEQ_MAX)
        d.seq[d.seq_len++] = b;
    else
        d.seq_overflow = true;
}

void seq_begin(KeyDecoder& d, int64_t now)
{
    d.state = KeyState::Esc;
    d.seq_len = 0;
    d.seq_overflow = false;
    seq_add(d, ESC, now);
}

void seq_end(KeyDecoder& d)
{
    d.state = KeyState::Ground;
    d.seq_len = 0;
    d.seq_overflow = false;
}

// A sequence that is complete but no input: hand it to whoever sent the query.
void seq_reply(KeyDecoder& d)
{
    if (d.sink && !d.seq_overflow)
        d.sink(d.seq, d.seq_len, d.user);
    seq_end(d);
}

// "ESC P" (or another string introducer) followed by nothing but an ESC is no string: it was
// Alt plus the introducer's key (Alt+Shift+P), then the Escape key.
void empty_string_was_keys(KeyDecoder& d)
{
    push_byte_key(d, d.seq[1]);
    push_code(d, 27);
}

// A sequence cut short, by its wait running out or by a byte that cannot continue it. Only
// ESC alone (Escape) or ESC plus one character (Alt+"[", Alt+"O", ...) was a key press; a
// longer beginning is a sequence that lost its end and is dropped.
void seq_settle(KeyDecoder& d)
{
    if (d.seq_len == 1)
        push_code(d, 27);
    else if (d.seq_len == 2)
        push_byte_key(d, d.seq[1]);
    else if (d.state == KeyState::StrEsc && d.seq_len == 3)
        empty_string_was_keys(d);
    seq_end(d);
}

// ---- keys ----

// Arrows, Home and End share their final byte between CSI and SS3 forms.
bool cursor_key(KeyDecoder& d, uint8_t final)
{
    switch (final) {
    case 'A':
    case 'a': push_extended(d, SCAN_UP); return true;  // a-d: rxvt with modifiers
    case 'B':
    case 'b': push_extended(d, SCAN_DOWN); return true;
    case 'C':
    case 'c': push_extended(d, SCAN_RIGHT); return true;
    case 'D':
    case 'd': push_extended(d, SCAN_LEFT); return true;
    case 'H': push_extended(d, SCAN_HOME); return true;
    case 'F': push_extended(d, SCAN_END); return true;
    }
    return false;
}

// "CSI n ~" keys (rxvt ends the modified forms with ^ or @ instead).
bool tilde_key(KeyDecoder& d, uint32_t n)
{
    switch (n) {
    case 1:
    case 7: push_extended(d, SCAN_HOME); return true;
    case 4:
    case 8: push_extended(d, SCAN_END); return true;
    case 2: push_extended(d, SCAN_INS); return true;
    case 3: push_extended(d, SCAN_DEL); return true;
    case 5: push_extended(d, SCAN_PGUP); return true;
    case 6: push_extended(d, SCAN_PGDN); return true;
    case 23: push_extended(d, SCAN_F11); return true;
    case 24: push_extended(d, SCAN_F12); return true;
    case 200:
    case 201: return true;  // bracketed paste markers: the text between is typed
    }
    if (n >= 11 && n <= 15) {
        push_extended(d, uint8_t(SCAN_F1 + n - 11));
        return true;
    }
    if (n >= 17 && n <= 21) {
        push_extended(d, uint8_t(SCAN_F1 + 5 + n - 17));
        return true;
    }
    return false;
}

void ss3_key(KeyDecoder& d, uint8_t final)
{
    if (cursor_key(d, final))
        return;
    if (final >= 'P' && final <= 'S') {
        push_extended(d, uint8_t(SCAN_F1 + final - 'P'));
        return;
    }
    // Keypad in application mode, which another program may have left switched on.
    if (final == 'M') {
        push_code(d, 13);
        return;
    }
    if (final >= 'p' && final <= 'y') {
        push_code(d, uint8_t('0' + final - 'p'));
        return;
    }
    if (final >= 'j' && final <= 'o') {
        push_code(d, uint8_t("*+,-./"[final - 'j']));
        return;
    }
    if (final == 'X')
        push_code(d, '=');
}

// A CSI taken apart: "ESC [ <prefix> p0 ; p1 ... <intermediates> final".
struct CsiParts {
    uint8_t prefix = 0;  // private marker < = > ?, or 0
    uint8_t final = 0;
    uint8_t count = 0;          // parameters given ("" is none, "1;5" two)
    uint32_t p[3] = {0, 0, 0};  // the first three; keys have two at most, mouse reports three
    bool odd = false;           // intermediates or misplaced markers: never a key
};

CsiParts csi_parse(const KeyDecoder& d)
{
    CsiParts c;
    size_t i = 2, end = d.seq_len - 1;
    c.final = d.seq[end];
    if (i < end && d.seq[i] >= '<' && d.seq[i] <= '?')
        c.prefix = d.seq[i++];
    bool sub = false;  // inside a ':' sub-parameter, which keys do not need
    if (i < end)
        c.count = 1;
    for (; i < end; ++i) {
        uint8_t b = d.seq[i];
        if (b == ';') {
            ++c.count;
            sub = false;
        } else if (b == ':') {
            sub = true;
        } else if (b >= '0' && b <= '9') {
            if (sub || c.count > 3)
                continue;
            uint32_t& v = c.p[c.count - 1];
            if (v < 100000)
                v = v * 10 + (b - '0');  // capped: only small numbers are keys
        } else {
            c.odd = true;
        }
    }
    return c;
}

// True when the CSI was input (a key, a paste marker, a mouse report), not a reply.
bool csi_input(KeyDecoder& d, const CsiParts& c)
{
    if (c.prefix == '<' && (c.final == 'M' || c.final == 'm')) {  // SGR mouse report
        if (c.final == 'M' && c.count == 3 && !c.odd)
            mouse_report(d, c.p[0], c.p[1], c.p[2]);
        return true;
    }
    if (c.prefix || c.odd)
        return false;
    if (cursor_key(d, c.final))
        return true;
    switch (c.final) {
    case 'Z': push_extended(d, SCAN_SHIFT_TAB); return true;
    case '~':
    case '^':
    case '@': return c.count > 0 && tilde_key(d, c.p[0]);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        // "CSI 1;m P-S" is a modified F1-F4. Anything else ending in R is a cursor report.
        if (c.count > 2 || c.p[0] > 1)
            return false;
        push_extended(d, uint8_t(SCAN_F1 + c.final - 'P'));
        return true;
    }
    return false;
}

void csi_done(KeyDecoder& d)
{
    if (d.seq_overflow) {
        seq_end(d);
        return;
    }  // too long to be a key or a reply we can use
    if (csi_input(d, csi_parse(d)))
        seq_end(d);
    else
        seq_reply(d);
}

// ---- per-state byte handlers ----

void ground_byte(KeyDecoder& d, uint8_t b, int64_t now);

// Characters the PC cannot show, and malformed UTF-8, are dropped; a byte that breaks off a
// character is read afresh.
void utf8_byte(KeyDecoder& d, uint8_t b, int64_t now)
{
    char32_t cp;
    switch (utf8_step(d.u8, b, cp)) {
    case Utf8Step::character: {
        int c = cp437_from_unicode(cp);
        if (c >= 0)
            push_code(d, uint8_t(c));
        break;
    }
    case Utf8Step::broken: ground_byte(d, b, now); break;
    case Utf8Step::more:
    case Utf8Step::malformed: break;
    }
}

void ground_byte(KeyDecoder& d, uint8_t b, int64_t now)
{
    if (d.u8.need > 0 || b >= 0x80)
        utf8_byte(d, b, now);
    else if (b == ESC)
        seq_begin(d, now);
    else
        push_byte_key(d, b);
}

void esc_byte(KeyDecoder& d, uint8_t b, int64_t now)
{
    switch (b) {
    case ESC:  // the first ESC is Escape; the second waits for what follows it
        seq_settle(d);
        seq_begin(d, now);
        return;
    case '[': d.state = KeyState::Csi; break;
    case 'O': d.state = KeyState::Ss3; break;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X': d.state = KeyState::Str; break;
    default:  // Alt+key: the terminal puts ESC before the key, and the key is what counts
        seq_end(d);
        ground_byte(d, b, now);
        return;
    }
    seq_add(d, b, now);
}

// ESC restarts; other controls cannot be inside a sequence, so they end it and count as keys.
bool interrupts(KeyDecoder& d, uint8_t b, int64_t now)
{
    if (b >= 0x20 && b <= 0x7E)
        return false;
    seq_settle(d);
    if (b == ESC)
        seq_begin(d, now);
    else
        ground_byte(d, b, now);
    return true;
}

void csi_byte(KeyDecoder& d, uint8_t b, int64_t now)
{
    if (interrupts(d, b, now))
        return;
    bool first = d.seq_len == 2;
    seq_add(d, b, now);
    if (b < 0x40)
        return;  // parameter or intermediate byte
    if (first && b == '[') {
        d.state = KeyState::Linux;
    } else if (first && b == 'M') {  // X10 mouse report: three raw bytes follow
        d.state = KeyState::Mouse;
        d.mouse_left = 3;
    } else {
        csi_done(d);
    }
}

void linux_byte(KeyDecoder& d, uint8_t b, int64_t now)
{
    if (interrupts(d, b, now))
        return;
    seq_add(d, b, now);
    if (b >= 'A' && b <= 'E')
        push_extended(d, uint8_t(SCAN_F1 + b - 'A'));
    seq_end(d);
}

// The report bytes are raw values and may be anything, ESC included: button, column and row,
// each plus 32.
void mouse_byte(KeyDecoder& d, uint8_t b, int64_t now)
{
    seq_add(d, b, now);
    if (--d.mouse_left > 0)
        return;
    const unsigned char* r = d.seq + d.seq_len - 3;
    if (r[0] >= 32 && r[1] > 32 && r[2] > 32)
        mouse_report(d, r[0] - 32u, r[1] - 32u, r[2] - 32u);
    seq_end(d);
}

void ss3_byte(KeyDecoder& d, uint8_t b, int64_t now)
{
    if (interrupts(d, b, now))
        return;
    seq_add(d, b, now);
    if (b < 0x40)
        return;  // a modifier some terminals put before the final byte
    ss3_key(d, b);
    seq_end(d);
}

void str_byte(KeyDecoder& d, uint8_t b, int64_t now)
{
    seq_add(d, b, now);
    if (b == 0x07)
        seq_reply(d);
    else if (b == ESC)
        d.state = KeyState::StrEsc;
}

void str_esc_byte(KeyDecoder& d, uint8_t b, int64_t now)
{
    if (b == '\\') {
        seq_add(d, b, now);
        seq_reply(d);
        return;
    }
    // An ESC that is not ST cuts the string off and starts the next sequence. Straight after
    // the introducer there was no string at all: the introducer was a key.
    int64_t esc_at = d.seq_last_us;
    if (d.seq_len == 3)
        push_byte_key(d, d.seq[1]);
    seq_end(d);
    seq_begin(d, esc_at);
    esc_byte(d, b, now);
}

void step(KeyDecoder& d, uint8_t b, int64_t now)
{
    switch (d.state) {
    case KeyState::Ground: ground_byte(d, b, now); break;
    case KeyState::Esc: esc_byte(d, b, now); break;
    case KeyState::Csi: csi_byte(d, b, now); break;
    case KeyState::Linux: linux_byte(d, b, now); break;
    case KeyState::Mouse: mouse_byte(d, b, now); break;
    case KeyState::Ss3: ss3_byte(d, b, now); break;
    case KeyState::Str: str_byte(d, b, now); break;
    case KeyState::StrEsc: str_esc_byte(d, b, now); break;
    }
}

}  // namespace

void keys_init(KeyDecoder& d, ReplySink sink, void* user)
{
    d = KeyDecoder{};
    d.sink = sink;
    d.user = user;
}

void keys_feed(KeyDecoder& d, const unsigned char* data, size_t len, int64_t now_us)
{
    keys_tick(d, now_us);  // what came before this read had its wait already
    for (size_t i = 0; i < len; ++i)
        step(d, data[i], now_us);
}

void keys_tick(KeyDecoder& d, int64_t now_us)
{
    int64_t due = keys_deadline(d);
    if (due >= 0 && now_us >= due)
        seq_settle(d);
}

// Any unfinished sequence has the same wait as a lone ESC, counted from its last byte: a
// terminal sends a sequence in one piece, so a gap that long means its end will never come.
int64_t keys_deadline(const KeyDecoder& d)
{
    if (d.state == KeyState::Ground)
        return -1;
    if (d.seq_last_us > INT64_MAX - ESC_WAIT_US)
        return INT64_MAX;
    return d.seq_last_us + ESC_WAIT_US;
}

bool keys_ready(const KeyDecoder& d) { return d.q_count > 0; }
size_t keys_room(const KeyDecoder& d) { return KEYS_QUEUE_MAX - d.q_count; }

void keys_set_screen(KeyDecoder& d, int left, int top, bool shown)
{
    d.screen_left = left;
    d.screen_top = top;
    d.screen_shown = shown;
}

int keys_read(KeyDecoder& d)
{
    if (d.q_count == 0)
        return -1;
    int c = d.queue[d.q_head];
    d.q_head = uint16_t((d.q_head + 1) % KEYS_QUEUE_MAX);
    --d.q_count;
    return c;
}

}  // namespace kob
