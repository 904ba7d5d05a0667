// The one way the tests lock records as another board program or a DOS emulator on this
// host would: a classic fcntl lock.
#pragma once

#include <fcntl.h>

#include <cerrno>

namespace wendlo::e2e {

// Locks (F_WRLCK, F_RDLCK) or unlocks (F_UNLCK) `length` bytes from `start`, waiting for
// another holder when `wait` is set. False when that failed.
inline bool LockRange(int fd, off_t start, off_t length, short type, bool wait = true) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  for (;;) {
    if (fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace wendlo::e2e
