// The benches run the real terminal backend on a pseudo-terminal that the bench process makes
// its controlling terminal, so /dev/tty is it; a reader thread drains it as a fast terminal
// would, answers the start-up query, and types the keys it is given.
#pragma once
#include <cstdint>
#include <string>

namespace kob {

// Forks: the parent only waits and exits with the child's status; the child returns true as
// the leader of a new session on an 80x25 pseudo-terminal.
bool become_pty_session();

// answers false: a terminal that never answers a query.
void start_terminal_reader(bool answers = true);
void stop_terminal_reader();
void type_keys(const std::string& keys);  // the reader writes them in as typed input

// A slow link: the reader takes at most this many bytes a second (0: all it can).
void set_reader_rate(int bytes_per_second);
// What the terminal receives from now until stop_recording, which returns it.
void start_recording();
std::string stop_recording();
// When the reader last received a byte, on CLOCK_MONOTONIC in nanoseconds.
int64_t last_output_ns();

}  // namespace kob
