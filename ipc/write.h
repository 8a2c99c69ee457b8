// Writing a program's output with the plain system call, so that nothing
// is lost or reported by mistake: a write cut short by a signal (EINTR) or
// taking part of the bytes is carried on, and only a real failure (a full
// disk, a closed stream, a reader that went away) is returned. Stdio is no
// use here: after a failed write it drops what it had buffered.
#ifndef IPC_WRITE_H_
#define IPC_WRITE_H_

#include <unistd.h>

#include <cerrno>
#include <cstddef>

// 0 once all size bytes are written to fd, or -1 with errno set.
inline int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written == -1) {
      if (errno == EINTR) continue;
      return -1;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

#endif  // IPC_WRITE_H_
