#include "tools/fileio/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kob {

bool ReadFile(const std::string& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    data = buffer.str();
    return !in.bad();
}

// The temporary file being written, kept where a signal handler can reach it without
// allocating.
static char unfinished_temp[4096];
static volatile sig_atomic_t temp_unfinished;

void RemoveUnfinishedTemp()
{
    if (temp_unfinished)
        unlink(unfinished_temp);
}

// The file a path names once its symbolic links are followed: the link's target, taken
// relative to the link's folder when it is relative. A path that is no link (or not there yet)
// is itself.
static bool FollowLinks(const std::string& path, std::string& target, std::string& error)
{
    target = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char link[4096];
        ssize_t n = readlink(target.c_str(), link, sizeof link);
        if (n < 0 || size_t(n) == sizeof link) {
            error = path + ": cannot read the symbolic link: " +
                    (n < 0 ? std::strerror(errno) : "target too long");
            return false;
        }
        std::string to(link, size_t(n));
        size_t slash = target.rfind('/');
        if (to[0] != '/' && slash != std::string::npos)
            to = target.substr(0, slash + 1) + to;
        target = to;
    }
    error = path + ": " + std::strerror(ELOOP);
    return false;
}

static const char* FileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a fifo";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "something else";
}

static bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            errno = n == 0 ? EIO : errno;
            return false;
        }
        data.remove_prefix(size_t(n));
    }
    return true;
}

// Writes, flushes to the disk and closes; false with errno set on the first failure.
static bool WriteTemp(const std::string& temp, std::string_view data)
{
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, data) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok)
        return false;
    errno = saved;
    return ok;
}

bool WriteFileAtomic(const std::string& path, std::string_view data, std::string& error)
{
    std::string target;
    if (!FollowLinks(path, target, error))
        return false;
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = path + ": " + FileKind(st.st_mode) + ", not a regular file: refusing to replace it";
        return false;
    }
    std::string temp = target + ".tmp" + std::to_string(getpid());
    if (temp.size() >= sizeof unfinished_temp) {
        error = path + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    std::memcpy(unfinished_temp, temp.c_str(), temp.size() + 1);
    temp_unfinished = 1;
    unlink(temp.c_str());  // one a killed run of the same number left
    bool ok = WriteTemp(temp, data);
    if (!ok)
        error = path + ": cannot write: " + std::strerror(errno);
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        error = path + ": cannot rename into place: " + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        unlink(temp.c_str());
    temp_unfinished = 0;
    return ok;
}

}  // namespace kob
