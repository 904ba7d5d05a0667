#include "platform/host_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "hosts/common/bit_change.h"
#include "hosts/common/handle_table.h"
#include "hosts/posix/host_names.h"
#include "hosts/posix/mapped_store.h"
#include "hosts/posix/system_calls.h"
#include "hosts/posix/terminal_stop.h"
#include "platform/interrupt.h"

// A board over 2 GiB and a clock past 2038 on every machine, 32-bit ARM among them: the
// host is built with 64-bit file offsets and times (_FILE_OFFSET_BITS, _TIME_BITS).
static_assert(sizeof(off_t) == 8, "64-bit file offsets: build with -D_FILE_OFFSET_BITS=64");
static_assert(sizeof(std::time_t) == 8, "64-bit times: build with -D_TIME_BITS=64");

namespace wendlo {
namespace {

// The table in use, by a short name.
SystemCalls& sys() { return HostSystemCalls(); }

// The DOS error number for a host errno; `fallback` for reasons DOS has no number for.
// EAGAIN and EDEADLK say "locked" only of a lock call (LockFailure): of a write, an
// unlock or an open they are the call's own failure, never error 33, which the manual
// keeps for a record that stayed locked.
int DosErrorFromErrno(int error, int fallback) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case ENOMEM: return kNotEnoughMemory;
    case EEXIST: return kFileExists;
    case ENOLCK:
    case ENOSYS:
    case EOPNOTSUPP: return kInvalidFunction;
    default: return fallback;
  }
}

#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

struct flock Range(short type, uint64_t offset, uint64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  return lock;
}

DosStatus Failure(int error, int fallback) {
  return DosStatus{DosErrorFromErrno(error, fallback), std::strerror(error)};
}

// A lock call's failure: another holder (EAGAIN, EDEADLK) is error 33.
DosStatus LockFailure(int error) {
  if (error == EAGAIN || error == EDEADLK) return DosStatus{kLockViolation, std::strerror(error)};
  return Failure(error, kLockViolation);
}

// The answers of a system that cannot lock this file at all: a network or virtual
// machine's shared folder without a lock manager.
bool CannotLock(int error) { return error == ENOLCK || error == ENOSYS || error == EOPNOTSUPP; }

DosStatus Refused(const std::string& why) { return DosStatus{kAccessDenied, why}; }

// A descriptor closed on every way out of the block that holds it.
struct Held {
  int fd = -1;
  ~Held() {
    if (fd >= 0) sys().close(fd);
  }
};

// Opens `path` (a name the program chose, in the current directory unless it names
// another) with `flags`, as a regular file only, and as the board's own files are safe
// to open for an account that may be root:
//
// - A symbolic link as the last component is followed only when it is root's, this
//   account's, or owned by the owner of the file it leads to. The board's account may
//   own the directory; as root, a link it made to any other file would have the program
//   append to that file or set bits in it. (Links further along the link's own text are
//   the system's to resolve. Hard links are left to the kernel's protected_hardlinks.)
// - A file with no write permission bit at all is read-only for every account, root
//   included, as the DOS read-only attribute is: opening it to write is refused.
//
// What is checked is the file actually reached: the link and its target are held open
// as paths while they are looked at, and the target is then opened through its own
// descriptor, so nothing swapped in meanwhile is opened instead.
DosStatus OpenChecked(const std::string& path, int flags, int& fd) {
  Held target{sys().open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0)};
  if (target.fd < 0) return Failure(errno, kAccessDenied);
  struct stat st;
  if (sys().fstat(target.fd, &st) != 0) return Failure(errno, kAccessDenied);
  if (S_ISLNK(st.st_mode)) {
    const uid_t linkOwner = st.st_uid;
    char text[4096];
    const ssize_t n = sys().readlinkat(target.fd, "", text, sizeof text - 1);
    if (n <= 0) return Failure(n < 0 ? errno : ENOENT, kAccessDenied);
    text[n] = '\0';
    // A relative link is read from the directory that holds it.
    std::string leadsTo = text;
    const size_t slash = path.rfind('/');
    if (leadsTo[0] != '/' && slash != std::string::npos) leadsTo = path.substr(0, slash + 1) + leadsTo;
    sys().close(target.fd);
    target.fd = sys().open(leadsTo.c_str(), O_PATH | O_CLOEXEC, 0);
    if (target.fd < 0) return Failure(errno, kAccessDenied);
    if (sys().fstat(target.fd, &st) != 0) return Failure(errno, kAccessDenied);
    if (linkOwner != 0 && linkOwner != geteuid() && linkOwner != st.st_uid) {
      DosStatus refused = Refused(path + " is a symbolic link that another account than the file's owner made; not followed");
      refused.refused = true;
      return refused;
    }
  }
  if (!S_ISREG(st.st_mode)) return Refused("not a regular file");
  if ((flags & O_ACCMODE) != O_RDONLY && (st.st_mode & 0222) == 0) {
    return Refused("read-only: no account may write it");
  }
  // The file looked at, opened for real through its descriptor.
  const std::string reopen = "/proc/self/fd/" + std::to_string(target.fd);
  fd = sys().open(reopen.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0 && errno == ENOENT) {
    // No /proc: the name once more, and the file it gives must be the one looked at.
    fd = sys().open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    struct stat now;
    if (fd >= 0 && (sys().fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
      sys().close(fd);
      fd = -1;
      return Refused("the file changed while it was opened");
    }
    // Opened not to wait on a FIFO swapped in meanwhile; the file it gives waits as any other.
    const int was = fd < 0 ? -1 : sys().fileFlags(fd, F_GETFL, 0);
    if (fd >= 0 && (was < 0 || sys().fileFlags(fd, F_SETFL, was & ~O_NONBLOCK) != 0)) {
      const int error = errno;
      sys().close(fd);
      fd = -1;
      return Failure(error, kAccessDenied);
    }
  }
  if (fd < 0) return Failure(errno, kAccessDenied);
  return {};
}

class HostDos : public Dos {
 public:
  ~HostDos() override {
    for (const auto& file : files_.all()) {
      if (file.native >= 0) sys().close(file.native);
    }
  }

  DosStatus Open(std::string_view name, uint8_t mode, DosHandle& handle) override {
    return OpenWith(name, mode, 0, handle);
  }

  DosStatus OpenAppending(std::string_view name, uint8_t mode, DosHandle& handle) override {
    const DosStatus status = OpenWith(name, mode, O_APPEND, handle);
    if (status.ok()) Find(handle)->append = true;
    return status;
  }

  DosStatus CreateNew(std::string_view name, DosHandle& handle) override {
    return CreateWith(name, O_EXCL, handle);
  }

  DosStatus Read(DosHandle handle, void* buffer, size_t size, size_t& transferred) override {
    transferred = 0;
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    auto* bytes = static_cast<char*>(buffer);
    while (transferred < size) {
      const ssize_t n = sys().pread(file->native, bytes + transferred, size - transferred,
                              static_cast<off_t>(file->position + transferred));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Failure(errno, kReadFault);
      }
      if (n == 0) break;
      transferred += static_cast<size_t>(n);
    }
    file->position += transferred;
    return {};
  }

  DosStatus Write(DosHandle handle, const void* buffer, size_t size,
                  size_t& transferred) override {
    transferred = 0;
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    const auto* bytes = static_cast<const char*>(buffer);
    DosStatus status;
    while (transferred < size) {
      const ssize_t n =
          file->append ? sys().write(file->native, bytes + transferred, size - transferred)
                       : sys().pwrite(file->native, bytes + transferred, size - transferred,
                                static_cast<off_t>(file->position + transferred));
      if (n < 0) {
        if (errno == EINTR) continue;
        // A full disk is a short count, as DOS reports it; the caller decides.
        if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) {
          status.reason = std::strerror(errno);
          break;
        }
        status = Failure(errno, kWriteFault);
        break;
      }
      transferred += static_cast<size_t>(n);
    }
    file->position += transferred;
    return status;
  }

  DosStatus Seek(DosHandle handle, uint64_t position) override {
    return files_.Seek(handle, position);
  }

  DosStatus Tell(DosHandle handle, uint64_t& position) override {
    return files_.Tell(handle, position);
  }

  // The end by a move of the descriptor's offset, which the host's transfers never use
  // (they go by the table's position, or to the end): a stat would make the next write
  // to the file update its times and journal its inode.
  DosStatus Length(DosHandle handle, uint64_t& length) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    const off_t end = sys().lseek(file->native, 0, SEEK_END);
    if (end < 0) return Failure(errno, kReadFault);
    length = static_cast<uint64_t>(end);
    return {};
  }

  DosStatus Truncate(DosHandle handle) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    if (sys().ftruncate(file->native, static_cast<off_t>(file->position)) != 0) {
      return Failure(errno, kWriteFault);
    }
    return {};
  }

  DosStatus ChangeBits(DosHandle handle, const BitChange& change, BitChanged& outcome) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    switch (store_.Change(file->native, change, outcome)) {
      case MappedStore::Result::kDone: return {};
      case MappedStore::Result::kBeyondEnd: return BeyondEnd();
      case MappedStore::Result::kDiskFull:
        return DosStatus{kDiskWriteError, "the flag's page could not be written: no space left on the disk"};
      case MappedStore::Result::kFailed:
        return DosStatus{kWriteFault, "the flag's page could not be written (a quota or an input/output error)"};
      case MappedStore::Result::kUnmappable: break;
    }
    // One byte, after a look at the length that changes nothing the next write costs, and
    // read again just before it is written: a cut between the look and the write grows
    // the file to the byte alone, which the pass's next look at the length finds.
    storesUnmapped_ = store_.UnmappableWhy();
    const int fd = file->native;
    uint64_t low = 0, high = 0;
    ChangeExtent(change, low, high);
    const off_t end = sys().lseek(fd, 0, SEEK_END);
    if (end < 0) return Failure(errno, kReadFault);
    if (static_cast<uint64_t>(end) <= high) return BeyondEnd();
    const auto read = [&](uint64_t at, uint8_t* bytes, uint32_t size) {
      for (uint32_t done = 0; done < size;) {
        const ssize_t n = sys().pread(fd, bytes + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure(errno, kReadFault);
        if (n == 0) return BeyondEnd();
        done += static_cast<uint32_t>(n);
      }
      return DosStatus{};
    };
    const auto write = [&](uint64_t at, uint8_t byte) {
      for (;;) {
        const ssize_t n = sys().pwrite(fd, &byte, 1, static_cast<off_t>(at));
        if (n == 1) return DosStatus{};
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) {
          return DosStatus{kDiskWriteError, n == 0 ? "nothing written" : std::strerror(errno)};
        }
        return Failure(errno, kWriteFault);
      }
    };
    return ChangeByBytes(change, outcome, read, write);
  }

  const char* StoresUnmapped() const override { return storesUnmapped_; }

  DosStatus Commit(DosHandle handle) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    if (sys().fdatasync(file->native) != 0) return Failure(errno, kWriteFault);
    return CommitName(file->native);
  }

  // Written out piece by piece behind the log, a long pass never gathers the gigabytes
  // of dirty pages at which the system starts writing them back itself, throttling
  // whatever dirties a page meanwhile: the pass's next store under a lock.
  DosStatus StartWriteback(DosHandle handle, uint64_t offset, uint64_t length) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    if (sys().startWriteback(file->native, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0) {
      return Failure(errno, kWriteFault);
    }
    return {};
  }

  DosStatus SameFile(DosHandle handle, std::string_view name) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    struct stat open, named;
    if (sys().fstat(file->native, &open) != 0) return Failure(errno, kReadFault);
    if (sys().stat(HostName(name).c_str(), &named) != 0) {
      // Only a name that leads nowhere says so; a look that failed (EIO, EACCES) does not.
      if (errno == ENOENT || errno == ENOTDIR) {
        return DosStatus{kFileNotFound, "the name no longer leads to the file worked on"};
      }
      return Failure(errno, kReadFault);
    }
    if (open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
      return DosStatus{kFileNotFound, "the name now leads to another file than the one worked on"};
    }
    return {};
  }

  bool SameNamedFile(std::string_view first, std::string_view second) override {
    struct stat a, b;
    return sys().stat(HostName(first).c_str(), &a) == 0 && sys().stat(HostName(second).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }

  bool SameOpenFile(DosHandle first, DosHandle second) override {
    File* a = Find(first);
    File* b = Find(second);
    struct stat x, y;
    return a != nullptr && b != nullptr && sys().fstat(a->native, &x) == 0 && sys().fstat(b->native, &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
  }

  // The device and the inode.
  FileIdentity IdentityOf(DosHandle handle) override {
    File* file = Find(handle);
    struct stat st;
    if (file == nullptr || sys().fstat(file->native, &st) != 0) return {};
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
  }

  std::string CurrentDirectory() override {
    std::string name(4096, '\0');
    while (sys().getcwd(name.data(), name.size()) == nullptr) {
      if (errno != ERANGE) return Dos::CurrentDirectory();
      name.resize(name.size() * 2);
    }
    name.resize(std::strlen(name.c_str()));
    return name;
  }

  DosStatus ListNames(std::string_view directory, std::vector<std::string>& names) override {
    DIR* const dir = sys().opendir(std::string(directory).c_str());
    if (dir == nullptr) return Failure(errno, kPathNotFound);
    errno = 0;
    while (const dirent* entry = sys().readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const int failed = errno;
    sys().closedir(dir);
    if (failed != 0) return Failure(failed, kGeneralFailure);
    return {};
  }

  DosStatus Close(DosHandle handle) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    const int fd = file->native;
    file->native = -1;
    store_.Forget(fd);
    // After sys().close() fails the descriptor is gone all the same (EINTR included on Linux).
    if (sys().close(fd) != 0 && errno != EINTR) return Failure(errno, kGeneralFailure);
    return {};
  }

  DosStatus Remove(std::string_view name) override {
    if (sys().unlink(HostName(name).c_str()) != 0) return Failure(errno, kAccessDenied);
    return {};
  }

  bool LocksUnavailable() const override { return locksUnavailable_; }

  DosStatus Lock(DosHandle handle, uint64_t offset, uint64_t length,
               int waitMilliseconds) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    // Record locks as other board programs and DOS emulators on this host take them.
    // Open-file-description locks conflict with theirs and, unlike classic ones, are
    // not dropped when another descriptor of the file is closed.
    struct flock lock = Range(F_WRLCK, offset, length);
    if (sys().lock(file->native, kSetLock, &lock) == 0) return {};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    for (;;) {
      if (CannotLock(errno)) {
        locksUnavailable_ = true;
        return Failure(errno, kInvalidFunction);
      }
      if (errno != EAGAIN && errno != EACCES && errno != EINTR) return LockFailure(errno);
      // Nothing is locked while waiting: a terminal stop may suspend the run here, and
      // the wait starts anew when it goes on.
      if (SuspendIfStopRequested()) {
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
      }
      if (std::chrono::steady_clock::now() >= deadline || InterruptPending()) {
        return DosStatus{kLockViolation, "the record stayed locked by another program"};
      }
      const timespec pause{0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
      if (sys().lock(file->native, kSetLock, &lock) == 0) return {};
    }
  }

  DosStatus Unlock(DosHandle handle, uint64_t offset, uint64_t length) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    struct flock lock = Range(F_UNLCK, offset, length);
    // An unlock that fails left nothing locked by another: its own failure, never 33.
    if (sys().lock(file->native, kSetLock, &lock) != 0) return Failure(errno, kGeneralFailure);
    // The span the stores under the lock moved on from goes now, not inside the lock.
    store_.ReleaseRetired();
    return {};
  }

  // The host is no DESQview, reports a DOS below 10 (no OS/2 box), and always shares
  // files between processes, as SHARE does.
  DesqviewAnswer DesqviewCheck() override { return DesqviewAnswer{0xFF, 0}; }
  DosVersion Version() override { return DosVersion{7, 10}; }
  uint8_t ShareCheck() override { return 0xFF; }

  DosDate Date() override {
    LocalTime();
    return nowDate_;
  }

  DosDateTime Now() override {
    const std::tm& t = LocalTime();
    return DosDateTime{
        DosDate{static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint16_t>(t.tm_mon + 1),
                static_cast<uint16_t>(t.tm_mday)},
        DosTime{static_cast<uint16_t>(t.tm_hour), static_cast<uint16_t>(t.tm_min),
                static_cast<uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec)}};
  }

 private:
  // The local time, worked out once a second: the pass asks for the date every record.
  const std::tm& LocalTime() {
    const std::time_t now = std::time(nullptr);
    if (now != nowSecond_) {
      localtime_r(&now, &nowTm_);
      nowSecond_ = now;
      nowDate_ = DosDate{static_cast<uint16_t>(nowTm_.tm_year + 1900),
                         static_cast<uint16_t>(nowTm_.tm_mon + 1), static_cast<uint16_t>(nowTm_.tm_mday)};
    }
    return nowTm_;
  }

  std::time_t nowSecond_ = -1;
  std::tm nowTm_{};
  DosDate nowDate_{};

  DosStatus OpenWith(std::string_view name, uint8_t mode, int extra, DosHandle& handle) {
    int access;
    switch (mode & 0x07) {
      case 0: access = O_RDONLY; break;
      case 1: access = O_WRONLY; break;
      case 2: access = O_RDWR; break;
      default: return DosStatus{12, "invalid access code"};
    }
    int fd = -1;
    const DosStatus opened = OpenChecked(HostName(name), access | extra, fd);
    if (!opened.ok()) return opened;
    // Sharing: deny none is an ordinary shared open; the deny modes become an advisory
    // lock on the whole file, held while it is open. Compatibility mode lets one program
    // at a time write: a write lock on the whole file, which readers do not take.
    const int sharing = (mode >> 4) & 0x07;
    if (sharing >= 1 && sharing <= 3) {
      if (sys().flock(fd, (sharing == 1 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && !NoLocking(errno)) {
        sys().close(fd);
        return InUse();
      }
    }
    if (sharing == 0 && access != O_RDONLY && !HoldForWriting(fd)) {
      sys().close(fd);
      return InUse();
    }
    return Adopt(fd, handle);
  }

  // A file this program makes is open in compatibility mode. O_EXCL never follows a
  // link: a name that exists in any form is left to Open.
  DosStatus CreateWith(std::string_view name, int flag, DosHandle& handle) {
    const std::string path = HostName(name);
    const int fd = sys().open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | flag, 0666);
    if (fd < 0) return Failure(errno, kAccessDenied);
    if (!HoldForWriting(fd)) {
      sys().close(fd);
      return InUse();
    }
    struct stat made;
    if (sys().fstat(fd, &made) == 0) {
      const size_t slash = path.rfind('/');
      made_.push_back({made.st_dev, made.st_ino,
                       slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash)});
    }
    return Adopt(fd, handle);
  }

  // A file this program made: its name is committed with its directory, once, at the
  // first commit of the file (ext4 orders it so; other file systems may not).
  struct Made {
    dev_t device;
    ino_t inode;
    std::string directory;
  };
  std::vector<Made> made_;

  DosStatus CommitName(int fd) {
    if (made_.empty()) return {};
    struct stat st;
    if (sys().fstat(fd, &st) != 0) return Failure(errno, kWriteFault);
    for (auto it = made_.begin(); it != made_.end(); ++it) {
      if (it->device != st.st_dev || it->inode != st.st_ino) continue;
      const int directory = sys().open(it->directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
      if (directory < 0) return Failure(errno, kWriteFault);
      const int synced = sys().fsync(directory);
      const int error = errno;
      sys().close(directory);
      // A directory that cannot be synced (some file systems refuse it) has nothing to
      // commit by this call.
      if (synced != 0 && error != EINVAL && error != EROFS) return Failure(error, kWriteFault);
      made_.erase(it);
      break;
    }
    return {};
  }

  // A lock call answered that the file cannot be locked at all: nobody can hold a lock
  // on it, so going on without one is as safe as it gets there.
  bool NoLocking(int error) {
    if (!CannotLock(error)) return false;
    locksUnavailable_ = true;
    return true;
  }

  // A write lock on the whole file, held while it stays open.
  bool HoldForWriting(int fd) {
    struct flock whole = Range(F_WRLCK, 0, 0);
    return sys().lock(fd, kSetLock, &whole) == 0 || NoLocking(errno);
  }

  bool locksUnavailable_ = false;
  const char* storesUnmapped_ = nullptr;
  MappedStore store_;

  static DosStatus BeyondEnd() {
    return DosStatus{kDiskReadError, "the file no longer reaches the record"};
  }

  static DosStatus InUse() {
    return DosStatus{kSharingViolation, "the file is in use by another program"};
  }

  DosStatus Adopt(int fd, DosHandle& handle) {
    handle = files_.Adopt(fd);
    return {};
  }

  using File = HandleTable<int, -1>::File;
  File* Find(DosHandle handle) { return files_.Find(handle); }

  HandleTable<int, -1> files_;
};

}  // namespace

std::unique_ptr<Dos> MakeHostDos() { return std::make_unique<HostDos>(); }

}  // namespace wendlo
