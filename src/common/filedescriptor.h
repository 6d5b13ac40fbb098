#pragma once

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace velmora {

// A POSIX descriptor closed with its owner; -1 owns nothing.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (m_fd >= 0) {
                ::close(m_fd);
            }
            m_fd = other.release();
        }
        return *this;
    }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    // Closes now and reports close's own failure (a delayed write error shows here on some file systems).
    int close() { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd;
};

// Opens path for reading when it names a regular file (a link to one counts), and tells what fstat said
// of it; anything else (a FIFO, a socket, a device, a folder, nothing) gives a descriptor that owns
// nothing. Never waits: a FIFO opened the usual way would hold the caller until some writer came. The
// opened file is looked at, not the name, so a file swapped for a FIFO in between is seen as one;
// whoever reads on must read through this descriptor (or /proc/self/fd/N), not the name.
inline FileDescriptor OpenRegularFile(const char* path, struct stat* info = nullptr) {
    FileDescriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return FileDescriptor();
    }
    if (info != nullptr) {
        *info = st;
    }
    return fd;
}

// Writes all size bytes of data, again after a signal: 0, or the errno of the write that failed (ENOSPC
// for one that wrote nothing).
inline int WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : ENOSPC;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace velmora
