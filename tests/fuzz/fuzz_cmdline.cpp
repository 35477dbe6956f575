// Fuzzes the option scanner and the number reader with arbitrary argument lists.
//
// The input is split at zero bytes: the first piece is an option list for the scanner, the
// rest are the arguments after the program's name. Each argument gets an allocation of its
// exact size, so a read past its end is caught. The scanner must give only known letters, '?'
// or -1, keep optind inside the list, point optarg into an argument, and end in fewer calls
// than there are bytes and arguments. Then the program's own option loop runs over the same
// list, and every argument is read as a number and checked against strtol where it cannot
// overflow.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "music/playback.h"
#include "shell/cmdline.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

struct ArgList {
    std::vector<char*> argv;
    std::vector<size_t> length;

    void add(const uint8_t* bytes, size_t size)
    {
        char* arg = new char[size + 1];
        std::memcpy(arg, bytes, size);
        arg[size] = '\0';
        argv.push_back(arg);
        length.push_back(size);
    }
    ~ArgList()
    {
        for (char* arg : argv)
            delete[] arg;
    }
    int argc() const { return int(length.size()); }
};

bool points_into(const ArgList& args, const char* p)
{
    for (size_t i = 0; i < args.length.size(); i++)
        if (p >= args.argv[i] && p <= args.argv[i] + args.length[i])
            return true;
    return false;
}

void scan(ArgList& args, const char* options, size_t bytes)
{
    kob::getopt_reset();
    kob::opterr = 0;
    size_t calls = 0, limit = bytes + args.length.size() + 2;
    for (;;) {
        int letter = kob::getopt(args.argc(), args.argv.data(), options);
        check(++calls <= limit);
        check(kob::optind >= 1 && kob::optind <= args.argc());
        if (letter == -1) {
            check(kob::optarg == nullptr);
            break;
        }
        check(letter == '?' || (letter != ':' && std::strchr(options, letter)));
        if (kob::optarg)
            check(points_into(args, kob::optarg));
    }
}

// Where no overflow is possible, the reading must agree with the C library's.
void check_number(const char* text)
{
    long got = kob::readnumber(text);
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    if (*p == '+' || *p == '-')
        p++;
    size_t digits = std::strspn(p, "0123456789");
    if (digits <= 18)
        check(got == std::strtol(text, nullptr, 10));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The help text and the driver list would flood the fuzzer's output.
    check(std::freopen("/dev/null", "w", stdout) != nullptr);
    kob::music_configure();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    std::string options(data, zero ? zero : end);

    ArgList args;
    static const uint8_t NAME[] = "kob003";
    args.add(NAME, sizeof(NAME) - 1);
    for (const uint8_t* at = zero ? zero + 1 : end; at < end;) {
        const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(at, 0, end - at));
        if (!stop)
            stop = end;
        args.add(at, stop - at);
        at = stop + 1;
    }
    args.argv.push_back(nullptr);  // argv[argc], as main() gets it

    scan(args, options.c_str(), size);
    kob::scanoptions(args.argc(), args.argv.data());
    check(kob::mp_volume <= 100);
    for (int i = 0; i < args.argc(); i++)
        check_number(args.argv[i]);
    return 0;
}
