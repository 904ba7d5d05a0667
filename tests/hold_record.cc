// hold_record FILE RECORD MILLISECONDS: another board program that keeps one record of a
// user file locked for a while (a classic fcntl record lock on POSIX, LockFileEx on
// Windows). Prints "locked" once it holds the lock.
// hold_record FILE probe (POSIX): prints "free" when no other program holds a lock on any
// record of the file (a byte below 2^62; a run holds one above for as long as it runs),
// "locked" otherwise.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const HANDLE h = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const unsigned long long at = std::strtoull(argv[2], nullptr, 10) * 585ULL;
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
  o.OffsetHigh = static_cast<DWORD>(at >> 32);
  if (h == INVALID_HANDLE_VALUE || !LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 585, 0, &o)) {
    std::fprintf(stderr, "hold_record: cannot lock\n");
    return 1;
  }
  std::puts("locked");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::atol(argv[3])));
  return 0;
}

#else
#include <fcntl.h>
#include <unistd.h>

#include "record_lock.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[2]) == "probe") {
    const int fd = open(argv[1], O_RDWR);
    struct flock records {};
    records.l_type = F_WRLCK;
    records.l_whence = SEEK_SET;
    records.l_len = off_t{1} << 62;
    if (fd < 0 || fcntl(fd, F_GETLK, &records) != 0) {
      std::perror("hold_record");
      return 1;
    }
    std::puts(records.l_type == F_UNLCK ? "free" : "locked");
    return 0;
  }
  if (argc != 4) return 2;
  const int fd = open(argv[1], O_RDWR);
  if (fd < 0 || !wendlo::e2e::LockRange(fd, std::atol(argv[2]) * 585L, 585, F_WRLCK, false)) {
    std::perror("hold_record");
    return 1;
  }
  std::puts("locked");
  std::fflush(stdout);
  usleep(static_cast<useconds_t>(std::atol(argv[3])) * 1000);
  return 0;
}
#endif
