// Fuzzes the key decoder with arbitrary terminal input, split into reads at arbitrary times.
//
// The input is a list of reads: a control byte (bits 0-4: length - 1, bit 5: leave the codes
// unread this time, bit 6: tick at the deadline afterwards), a gap byte (time since the last
// read, in steps of 200 us, so gaps fall both sides of the Escape wait), then the read's bytes.
//
// Two decoders get the same reads, one whole and one a byte per call at the same time, and must
// agree on every code and reply. Besides that: codes are bytes or clicks on a cell, the queue never
// holds more than it can, an extended key's 0 always has its scan code behind it, replies are whole
// sequences that fit the buffer, and the deadline is in the future and honoured.
#include "display/term/keys.h"

#include "display/model/keycodes.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

struct Side {
    kob::KeyDecoder d;
    std::vector<std::string> replies;
    std::vector<int> codes;
};

void on_reply(const unsigned char* seq, size_t len, void* user)
{
    check(len >= 2 && len <= kob::KEYS_SEQ_MAX && seq[0] == 0x1B);
    static_cast<Side*>(user)->replies.emplace_back(reinterpret_cast<const char*>(seq), len);
}

void check_state(const kob::KeyDecoder& d, int64_t now)
{
    check(d.q_count <= kob::KEYS_QUEUE_MAX && d.q_head < kob::KEYS_QUEUE_MAX);
    check(d.seq_len <= kob::KEYS_SEQ_MAX);
    check(kob::keys_ready(d) == (d.q_count > 0));
    int64_t due = kob::keys_deadline(d);
    check(due == -1 || due > now);  // anything already due was settled
}

void read_all(Side& s)
{
    while (kob::keys_ready(s.d)) {
        int c = kob::keys_read(s.d);
        check((c >= 0 && c <= 255) || kob::is_click(uint16_t(c)));
        s.codes.push_back(c);
        if (c == 0)
            check(kob::keys_ready(s.d));  // the scan code came with its prefix
    }
    check(kob::keys_read(s.d) == -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Side whole, split;
    kob::keys_init(whole.d, on_reply, &whole);
    kob::keys_init(split.d, on_reply, &split);
    int64_t now = 0;
    size_t i = 0;
    while (i + 2 <= size) {
        uint8_t ctl = data[i], gap = data[i + 1];
        i += 2;
        size_t len = (ctl & 0x1F) + 1;
        if (len > size - i)
            len = size - i;
        now += int64_t(gap) * 200;

        kob::keys_feed(whole.d, data + i, len, now);
        for (size_t k = 0; k < len; ++k)
            kob::keys_feed(split.d, data + i + k, 1, now);
        if (len == 0)
            kob::keys_feed(split.d, nullptr, 0, now);
        i += len;
        check_state(whole.d, now);
        check_state(split.d, now);

        if (ctl & 0x40) {
            int64_t due = kob::keys_deadline(whole.d);
            check(due == kob::keys_deadline(split.d));
            if (due >= 0) {
                now = due;
                kob::keys_tick(whole.d, now);
                kob::keys_tick(split.d, now);
                check(kob::keys_deadline(whole.d) == -1 && kob::keys_deadline(split.d) == -1);
            }
        }
        if (!(ctl & 0x20)) {
            read_all(whole);
            read_all(split);
        }
        check(whole.codes == split.codes && whole.replies == split.replies);
    }
    // Whatever is left settles once the wait is over.
    now += kob::ESC_WAIT_US;
    kob::keys_tick(whole.d, now);
    kob::keys_tick(split.d, now);
    check(kob::keys_deadline(whole.d) == -1 && kob::keys_deadline(split.d) == -1);
    read_all(whole);
    read_all(split);
    check(whole.codes == split.codes && whole.replies == split.replies);
    return 0;
}
