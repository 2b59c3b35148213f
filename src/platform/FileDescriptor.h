#pragma once
// A POSIX file descriptor owned by one scope, and the copy of every byte from
// one descriptor to another that the file-placing code shares.

#include <cerrno>
#include <cstddef>
#include <unistd.h>
#include <vector>

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value)
        : fd(value)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Every byte of in appended to out. False on a failed read or write, with
// errno telling why (a write that takes nothing counts as a full disk).
inline bool copyAllBytes(int in, int out)
{
    std::vector<char> buffer(1 << 18);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                if (put == 0)
                    errno = ENOSPC;
                return false;
            }
            done += put;
        }
    }
}
