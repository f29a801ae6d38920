/*
 * Reads and writes whole files through POSIX descriptors and turns every failure into EFOpenError,
 * whose message joins a fixed phrase, the quoted path and strerror's text. A small owner class
 * closes each descriptor on every exit path, including a throw from Fail. Write also closes
 * explicitly so that an error reported only at close still raises.
 */
#include "base/TextFile.h"

#include "base/Errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns one descriptor. Copying is deleted so that two objects never close the same number.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    // A negative value means there is nothing to close: either open failed or Close already ran.
    ~TFileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now so that a failed close (a delayed write error) can be reported.
    int Close() {
        const int result = ::close(fd_);
        // Marking it closed stops the destructor from closing the number a second time.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
    throw EFOpenError(std::string(what) + " \"" + path + "\". " + std::strerror(error));
}

} // namespace

std::string TTextFile::Read(const std::string& path) {
    TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        Fail("Cannot open file", path, errno);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        Fail("Cannot open file", path, errno);
    // Opening a folder read-only succeeds, so the check after fstat is what refuses it. EISDIR is
    // passed directly because errno is not set on this path.
    if (S_ISDIR(info.st_mode))
        Fail("Cannot open file", path, EISDIR);

    std::string text;
    // The size only presizes the string. Reading goes on until read returns 0, so a file reported
    // as size zero still reads whole.
    if (info.st_size > 0)
        text.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            Fail("Cannot open file", path, errno);
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

void TTextFile::Write(const std::string& path, std::string_view text) {
    TFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.Get() < 0)
        Fail("Cannot create file", path, errno);
    while (!text.empty()) {
        // write may accept only part of the text. The loop drops what was written and sends the
        // rest, and retries a call interrupted by EINTR.
        const ssize_t written = ::write(file.Get(), text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail("Cannot create file", path, errno);
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    if (file.Close() != 0)
        Fail("Cannot create file", path, errno);
}
