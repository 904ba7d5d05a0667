// The system's own calls, by name, and the table the host uses.
#include "hosts/posix/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace wendlo {
namespace {

int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int LockFile(int fd, int command, struct flock* range) { return ::fcntl(fd, command, range); }
int FileFlags(int fd, int command, int flags) { return ::fcntl(fd, command, flags); }
int StartWriteback([[maybe_unused]] int fd, [[maybe_unused]] off_t offset, [[maybe_unused]] off_t length) {
#if defined(__linux__)
  return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
  return 0;
#endif
}

// By name, so that two entries of one type cannot change places unseen.
const SystemCalls kSystem = {
    .open = OpenFile,         .close = ::close,         .pread = ::pread,
    .pwrite = ::pwrite,       .write = ::write,         .fstat = ::fstat,
    .stat = ::stat,           .lstat = ::lstat,         .ftruncate = ::ftruncate,
    .fdatasync = ::fdatasync, .fsync = ::fsync,         .lock = LockFile,
    .fileFlags = FileFlags,   .flock = ::flock,         .readlinkat = ::readlinkat,
    .unlink = ::unlink,       .lseek = ::lseek,         .fstatfs = ::fstatfs,
    .mmap = ::mmap,           .munmap = ::munmap,       .opendir = ::opendir,
    .readdir = ::readdir,     .closedir = ::closedir,   .getcwd = ::getcwd,
    .dup2 = ::dup2,           .startWriteback = StartWriteback,
};
SystemCalls calls = kSystem;

}  // namespace

SystemCalls& HostSystemCalls() { return calls; }
const SystemCalls& RealSystemCalls() { return kSystem; }

}  // namespace wendlo

