#pragma once
// An owned file descriptor, closed when it goes out of scope, and a write and a read that finish.
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrilan {

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Gives up ownership: the caller closes it.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Writes all of `text`, retrying interrupted writes; false (errno set) on any other failure.
inline bool writeAll(int fd, std::string_view text) {
    for (size_t written = 0; written < text.size();) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        written += size_t(n);
    }
    return true;
}

// Reads to the end, retrying interrupted reads; nothing on a failure or when there is more than `limit`.
inline std::optional<std::string> readAll(int fd, size_t limit) {
    std::string text;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        if (text.size() + size_t(n) > limit) return std::nullopt;
        text.append(buffer, size_t(n));
    }
}

// A regular file's bytes; nothing when it cannot be opened, is no regular file or holds more than
// `limit`. `openFlags` are added to the open (O_NOFOLLOW, say).
inline std::optional<std::string> readRegularFile(const std::string& path, size_t limit, int openFlags = 0) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | openFlags));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return readAll(fd.get(), limit);
}

} // namespace ostrilan
