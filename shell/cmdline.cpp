#include "shell/cmdline.h"

#include <glob.h>
#include <mikmod.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music/playback.h"
#include "shell/menu.h"

namespace kob {

// ---- wildcard expansion

static bool has_wildcard(const char* arg) { return std::strpbrk(arg, "*?") != nullptr; }

// glob(3) also knows "[...]" classes and "\" escapes; here only "*" and "?" are wildcards, so
// the other special characters are escaped to stand for themselves.
static char* literal_pattern(const char* arg)
{
    char* pattern = static_cast<char*>(std::malloc(std::strlen(arg) * 2 + 1));
    if (!pattern)
        return nullptr;
    char* out = pattern;
    for (const char* in = arg; *in; in++) {
        if (*in == '[' || *in == ']' || *in == '\\')
            *out++ = '\\';
        *out++ = *in;
    }
    *out = '\0';
    return pattern;
}

static bool wanted(const char* path, int attributes)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (name[0] == '.' && !(attributes & ATTR_HIDDEN))
        return false;
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    return S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && (attributes & ATTR_DIRECTORY));
}

static int byte_order(const void* a, const void* b)
{
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// Every expanded list is one block: the previous block, the argument pointers, then the bytes
// of the matched names. The blocks are chained from here and kept for the whole run, since the
// arguments may be read at any time.
static void* kept_lists = nullptr;

// Appends the kept matches of one argument to found (sorted, unwanted ones cleared to empty names).
// Gives the number kept, or -1 when memory ran out.
static long add_matches(const char* arg, glob_t* found, bool append, int attributes)
{
    char* pattern = literal_pattern(arg);
    if (!pattern)
        return -1;
    size_t before = found->gl_pathc;
    int flags = GLOB_NOSORT;
    if (append)
        flags |= GLOB_APPEND;
    if (attributes & ATTR_HIDDEN)
        flags |= GLOB_PERIOD;
    int result = glob(pattern, flags, nullptr, found);
    std::free(pattern);
    if (result == GLOB_NOSPACE)
        return -1;
    long kept = 0;
    for (size_t i = before; i < found->gl_pathc; i++) {
        if (wanted(found->gl_pathv[i], attributes))
            kept++;
        else
            found->gl_pathv[i][0] = '\0';  // cleared; skipped when the list is built
    }
    if (kept > 0)  // with no match there may be no list at all
        std::qsort(found->gl_pathv + before, found->gl_pathc - before, sizeof(char*), byte_order);
    return kept;
}

// The matches of every wildcard argument, gathered before the new list is built.
struct Matches {
    glob_t found{};
    bool globbed = false;     // found holds something to free
    size_t* first = nullptr;  // per argument: where its matches start in found
    long* kept = nullptr;     // per argument: how many are kept (0: the argument stays as it is)
    size_t added = 0;         // arguments the list grows by
    size_t bytes = 0;         // bytes of the kept names with their ends
};

static bool gather(int count, char** args, int attributes, Matches& m)
{
    m.first = static_cast<size_t*>(std::calloc(count + 1, sizeof(size_t)));
    m.kept = static_cast<long*>(std::calloc(count + 1, sizeof(long)));
    if (!m.first || !m.kept)
        return false;
    for (int i = 1; i < count; i++) {
        if (!has_wildcard(args[i]))
            continue;
        m.first[i] = m.found.gl_pathc;
        m.kept[i] = add_matches(args[i], &m.found, m.globbed, attributes);
        m.globbed = true;
        if (m.kept[i] < 0)
            return false;
        if (m.kept[i] > 0)
            m.added += m.kept[i] - 1;
    }
    for (size_t i = 0; i < m.found.gl_pathc; i++)
        m.bytes += std::strlen(m.found.gl_pathv[i]) + 1;
    return true;
}

// Builds the new list in one block and chains it to the kept ones; null when out of memory.
static char** build_list(int count, char** args, Matches& m, int* new_count)
{
    size_t slots = 1 + size_t(count) + m.added + 1;
    void** block = static_cast<void**>(std::malloc(slots * sizeof(void*) + m.bytes));
    if (!block)
        return nullptr;
    char** out = reinterpret_cast<char**>(block + 1);
    char* text = reinterpret_cast<char*>(block + slots);
    int n = 0;
    for (int i = 0; i < count; i++) {
        if (m.kept[i] <= 0) {
            out[n++] = args[i];
            continue;
        }
        for (size_t k = m.first[i], left = m.kept[i]; left > 0; k++) {
            const char* name = m.found.gl_pathv[k];
            if (!name[0])
                continue;  // cleared: not a wanted file
            size_t size = std::strlen(name) + 1;
            out[n++] = static_cast<char*>(std::memcpy(text, name, size));
            text += size;
            left--;
        }
    }
    out[n] = nullptr;
    block[0] = kept_lists;
    kept_lists = block;
    *new_count = n;
    return out;
}

bool MyGlob(int* argc, char*** argv, int attributes)
{
    Matches m;
    char** list = nullptr;
    int count = 0;
    if (gather(*argc, *argv, attributes, m))
        list = build_list(*argc, *argv, m, &count);
    if (m.globbed)
        globfree(&m.found);
    std::free(m.first);
    std::free(m.kept);
    if (!list) {
        std::fprintf(stderr, "Glob: %s\n", std::strerror(ENOMEM));
        return false;
    }
    *argc = count;
    *argv = list;
    return true;
}

// ---- option scanner

int optind = 1;
char* optarg = nullptr;
int opterr = 1;

static char* position = nullptr;  // the next letter inside argv[optind], when one is held

void getopt_reset()
{
    optind = 1;
    optarg = nullptr;
    position = nullptr;
}

static int end_of_options()
{
    position = nullptr;
    optarg = nullptr;
    return -1;
}

static int unusable(char** argv, const char* problem, char letter)
{
    if (opterr)
        std::fprintf(stderr, "%s: %s /%c\n", argv[0] ? argv[0] : "kob003", problem, letter);
    optarg = nullptr;
    return '?';
}

int getopt(int argc, char** argv, const char* options)
{
    if (optind >= argc)
        return end_of_options();
    if (!position) {
        char* arg = argv[optind];
        if (arg[0] != '/')
            return end_of_options();
        if (arg[1] == '/') {
            optind++;
            return end_of_options();
        }
        position = arg + 1;
    }
    char letter = *position;
    if (letter == '\0') {
        optind++;
        return end_of_options();
    }
    position++;
    const char* known = letter == ':' ? nullptr : std::strchr(options, letter);
    if (!known)
        return unusable(argv, "unknown option", letter);
    if (known[1] == ':') {
        optind++;
        if (*position) {
            optarg = position;
        } else if (optind < argc) {
            optarg = argv[optind++];
        } else {
            position = nullptr;
            return unusable(argv, "missing value for option", letter);
        }
        position = nullptr;
        return static_cast<unsigned char>(letter);
    }
    if (*position == '\0') {
        optind++;
        position = nullptr;
    }
    optarg = nullptr;
    return static_cast<unsigned char>(letter);  // a byte above 127 must not read as -1
}

// ---- numbers

long readnumber(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    // Unsigned arithmetic wraps without undefined behaviour; the conversion back is modular.
    unsigned long value = 0;
    while (*text >= '0' && *text <= '9')
        value = value * 10 + unsigned(*text++ - '0');
    return static_cast<long>(negative ? 0 - value : value);
}

// ---- option loop

static const char OPTIONS[] = "ohxpm8iv:f:l:d:s";

static const char HELP[] =
    "\n"
    "kob003 extended help\n"
    "--------------------\n"
    "available switches.. case sensative. so don't fux0r it up.\n"
    "\n"
    " /d x    use device-driver #x for output (0 is autodetect). default=0\n"
    " /ld     list all available device-drivers\n"
    " /x      disables protracker extended speed\n"
    " /p      disables panning effects (9fingers.mod)\n"
    " /v xx   sets volume from 0 (silence) to 100. default=100\n"
    " /f xxxx sets mixing frequency. default=44100\n"
    " /m      force mono output (so sb-pro can mix at 44100)\n"
    " /8      force 8 bit output\n"
    " /i      use interpolated mixing\n"
    " /s      disable music\n"
    "\n";

static void print(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

static void print_driver_list()
{
    char* list = MikMod_InfoDriver();
    if (list) {
        print(list);
        print("\n");  // the library ends its last line without one
    }
    MikMod_free(list);
}

static uint8_t volume_setting(long number)
{
    uint8_t low = static_cast<uint8_t>(number);
    return low > 100 ? 100 : low;
}

// ---- long options

LongOptions take_long_options(int* argc, char** argv)
{
    LongOptions found = {false, false, nullptr};
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
            found.help = true;
        else if (std::strcmp(arg, "--version") == 0)
            found.version = true;
        else if (std::strcmp(arg, "--window") == 0)
            found.backend = "window";
        else if (std::strcmp(arg, "--terminal") == 0)
            found.backend = "terminal";
        else
            argv[kept++] = argv[i];
    }
    if (*argc > 0)
        argv[kept] = nullptr;
    *argc = *argc > 0 ? kept : 0;
    return found;
}

static const char LONG_HELP[] =
    " --window    read the issue in a window of its own\n"
    " --terminal  read it in this terminal\n"
    " --help, -h  show this text\n"
    " --version   show the version\n"
    "\n";

void print_long_help()
{
    print(HELP);
    print(LONG_HELP);
}

void print_version() { print("kob003 " KOB_VERSION "\n"); }

OptionOutcome scanoptions(int argc, char** argv)
{
    getopt_reset();
    opterr = 0;
    bool done = false, help = false;
    while (!done) {
        int letter = getopt(argc, argv, OPTIONS);
        if (letter == -1)
            break;
        switch (letter) {
        case '8': md_mode &= ~DMODE_16BITS; break;
        case 'd': md_device = static_cast<UWORD>(readnumber(optarg)); break;
        case 'f': md_mixfreq = static_cast<UWORD>(readnumber(optarg)); break;
        case 'h': help = done = true; break;
        case 'i': md_mode |= DMODE_INTERP; break;
        case 'l':
            print("\nlist of device drivers:\n-----------------------\n");
            if (optarg[0] == 'd') {
                print_driver_list();
                return OptionOutcome::driver_list;
            }
            done = true;
            break;
        case 'm': md_mode &= ~DMODE_STEREO; break;
        case 'p': mp_panning = 0; break;
        case 's': musicstatus = 0; break;
        case 'v': mp_volume = volume_setting(readnumber(optarg)); break;
        case 'x': mp_extspd = 0; break;
        default: break;  // 'o' is accepted and does nothing; '?' is skipped
        }
    }
    if (help) {
        print(HELP);
        return OptionOutcome::help;
    }
    return OptionOutcome::start;
}

}  // namespace kob
