// The command line: wildcard expansion of the arguments, the "/" option scanner and the option
// loop that applies the options to the sound settings.
#pragma once

namespace kob {

// File attributes MyGlob may be asked to match besides ordinary files (the DOS bits).
constexpr int ATTR_HIDDEN = 0x02;     // names starting with "."
constexpr int ATTR_DIRECTORY = 0x10;  // directories

// Replaces every argument after the first that holds "*" or "?" by the names of the matching
// files, sorted in byte order and keeping the directory written in the pattern. "*" and "?"
// are the only wildcards; an argument without them, or matching nothing, stays as it is.
// With attributes 0 only regular files (or links to them) that are not hidden match.
// The new list stays valid for the rest of the run. When memory runs out it prints
// "Glob: <reason>" on standard error and gives false; argc and argv are then untouched.
bool MyGlob(int* argc, char*** argv, int attributes);

// The option scanner. Options start with "/", several letters may share one "/", and a letter
// followed by ":" in options takes a value, joined (/d1) or as the next argument (/d 1).
// Gives the next letter, '?' for an unknown letter or a missing value, or -1 at the first
// argument that is not an option, at "//", after a bare "/" and at the end of the list.
extern int optind;    // the next argument to read; 1 at start
extern char* optarg;  // the value of the last letter, or null
extern int opterr;    // nonzero: unknown letters and missing values are named on stderr
int getopt(int argc, char** argv, const char* options);
void getopt_reset();  // back to the start: optind 1, no position held, no value

// A decimal number: leading blanks, an optional sign, digits up to the first non-digit; no
// digits give 0. Huge digit strings wrap modulo 2 to the 64th, so the low bits that the
// settings keep are those of the number as written.
long readnumber(const char* text);

// The GNU long options a reader tries first, taken out of the argument list before anything
// else reads it (the wildcards, the "/" switches), wherever they stand: --help, --version,
// --window and --terminal, and "-h" alone as --help (an argument the switches would stop at
// without reading it). Every other argument stays, in its order; argv[*argc] stays null.
struct LongOptions {
    bool help, version;
    const char* backend;  // "window" or "terminal" when chosen, the last one given; else null
};
LongOptions take_long_options(int* argc, char** argv);

// What --help and --version print on standard output: the help text with the long options
// after it, and "kob003 VERSION".
void print_long_help();
void print_version();

enum class OptionOutcome {
    start,        // go on and start the issue
    help,         // the help text was printed: end with 255
    driver_list,  // the driver list was printed: end with 0
};

// Scans the options from argument 1 and applies them to the output and player settings and to
// musicstatus. music_configure() must have run first (it sets the defaults and registers the
// drivers the list shows).
OptionOutcome scanoptions(int argc, char** argv);

}  // namespace kob
