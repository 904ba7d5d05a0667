// hold_record FILE RECORD MILLISECONDS: another board program that keeps one record of a
// user file locked (a classic fcntl record lock) for a while. Prints "locked" once it
// holds the lock.
// hold_record FILE probe: prints "free" when no other program holds a lock on any byte
// of the file, "locked" otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "record_lock.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[2]) == "probe") {
    const int fd = open(argv[1], O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_GETLK, &whole) != 0) {
      std::perror("hold_record");
      return 1;
    }
    std::puts(whole.l_type == F_UNLCK ? "free" : "locked");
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
