// The system calls the POSIX host's file services and standard handles make, through one
// table, as SQLite's os_unix.c does: tests put their own in its place to see the errno
// mapping and the partial-transfer loops at work.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

namespace wendlo {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, size_t size, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, size_t size);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*ftruncate)(int fd, off_t length);
  int (*fdatasync)(int fd);
  int (*fsync)(int fd);  // a directory's, for the name of a file made in it
  int (*lock)(int fd, int command, struct flock* range);  // fcntl for record locks
  int (*fileFlags)(int fd, int command, int flags);       // fcntl for F_GETFD, F_GETFL, F_SETFL
  int (*flock)(int fd, int operation);
  ssize_t (*readlinkat)(int dirfd, const char* path, char* buffer, size_t size);
  int (*unlink)(const char* path);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fstatfs)(int fd, struct statfs* fs);
  void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, size_t length);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* directory);
  int (*closedir)(DIR* directory);
  char* (*getcwd)(char* buffer, size_t size);
  int (*dup2)(int fd, int onto);
  // Starts writing a range's dirty pages out, waiting for none of it (Linux's
  // sync_file_range with SYNC_FILE_RANGE_WRITE; elsewhere it does nothing). Only a hint:
  // what fails is found by the next sync.
  int (*startWriteback)(int fd, off_t offset, off_t length);
};

// The table in use; the system's own until a test replaces entries.
SystemCalls& HostSystemCalls();
// The system's own table.
const SystemCalls& RealSystemCalls();

}  // namespace wendlo
