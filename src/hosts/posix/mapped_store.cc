#include "hosts/posix/mapped_store.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <csetjmp>
#include <csignal>

#include "hosts/posix/system_calls.h"

namespace wendlo {
namespace {

// Where a faulting store lands. The jump leaves the handler without restoring the
// signal mask (no system call per store): the handler runs with SIGBUS unblocked
// (SA_NODEFER) and blocks nothing else, so the mask is as it was before the fault.
sigjmp_buf storeFault;
volatile sig_atomic_t storing = 0;
struct sigaction before {};  // the handler there before ours
bool installed = false;

extern "C" void OnBusError(int signal, siginfo_t* info, void* context) {
  if (storing != 0) {
    storing = 0;
    siglongjmp(storeFault, 1);
  }
  // Not a store of ours: as if this handler were not there.
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(signal, info, context);
    return;
  }
  if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL &&
      before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
    return;
  }
  // The default action: a fault comes again when this returns and ends the process; a
  // signal sent (kill, raise) is sent again.
  sigaction(SIGBUS, &before, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(signal);
}

void Install() {
  if (installed) return;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  installed = sigaction(SIGBUS, &action, &before) == 0;
}

void Uninstall() {
  if (!installed) return;
  sigaction(SIGBUS, &before, nullptr);
  installed = false;
}

// The store itself: an atomic read-modify-write of the byte as the file holds it now, so
// that a byte another program changed since it was read keeps its other bits. False when
// it faulted.
__attribute__((noinline)) bool Store(uint8_t* byte, uint8_t mask, bool set) {
  if (sigsetjmp(storeFault, 0) != 0) return false;
  storing = 1;
  if (set) {
    __atomic_fetch_or(byte, mask, __ATOMIC_SEQ_CST);
  } else {
    __atomic_fetch_and(byte, static_cast<uint8_t>(~mask), __ATOMIC_SEQ_CST);
  }
  storing = 0;
  return true;
}

}  // namespace

bool IsSharedFileSystem(long type) {
  switch (static_cast<uint32_t>(type)) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x65735546u:  // FUSE (sshfs, virtiofs, vmhgfs, ...)
    case 0x01021997u:  // 9p (WSL, QEMU's shared folders)
    case 0x786F4256u:  // VirtualBox's shared folders
    case 0x7C7C6673u:  // Parallels' shared folders
    case 0xBACBACBCu:  // VMware's shared folders
    case 0x73757245u:  // Coda
    case 0x5346414Fu:  // AFS
    case 0x6B414653u:  // kAFS
    case 0x00C36400u:  // Ceph
    case 0x564Cu:      // NCP (NetWare)
    case 0x01161970u:  // GFS2
    case 0x7461636Fu:  // OCFS2
    case 0x0BD00BD0u:  // Lustre
    case 0x47504653u:  // GPFS
    case 0x13661366u:  // OrangeFS
      return true;
    default:
      return false;
  }
}

bool MappedStore::Decide(int fd) {
  struct statfs fs {};
  if (HostSystemCalls().fstatfs(fd, &fs) != 0) return false;
  return !IsSharedFileSystem(static_cast<long>(fs.f_type));
}

bool MappedStore::Map(uint64_t start) {
  // The span stored to so far is retired: two at most stay mapped.
  ReleaseRetired();
  retired_ = base_;
  retiredStart_ = start_;
  base_ = nullptr;
  void* span = HostSystemCalls().mmap(nullptr, kSpan, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                                      static_cast<off_t>(start));
  if (span == MAP_FAILED) return false;
  base_ = static_cast<uint8_t*>(span);
  start_ = start;
  return true;
}

void MappedStore::Unmap() {
  ReleaseRetired();
  if (base_ != nullptr) HostSystemCalls().munmap(base_, kSpan);
  base_ = nullptr;
}

void MappedStore::ReleaseRetired() {
  if (retired_ == nullptr) return;
  HostSystemCalls().munmap(retired_, kSpan);
  retired_ = nullptr;
  (void)HostSystemCalls().startWriteback(fd_, static_cast<off_t>(retiredStart_), static_cast<off_t>(kSpan));
}

MappedStore::Result MappedStore::Change(int fd, uint64_t offset, uint8_t mask, bool set) {
  if (fd != fd_) {
    Forget(fd_);
    fd_ = fd;
    mappable_ = Decide(fd);
  }
  if (!mappable_) return Result::kUnmappable;
  const uint64_t start = offset / kSpan * kSpan;
  if (base_ == nullptr || start != start_) {
    if (!Map(start)) {
      mappable_ = false;
      return Result::kUnmappable;
    }
  }
  Install();
  if (Store(base_ + (offset - start_), mask, set)) return Result::kDone;
  // A page wholly past the end, or the write of the page failed (a full copy-on-write
  // file system, a quota, an input/output error all fault so).
  struct stat st {};
  if (HostSystemCalls().fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) <= offset) {
    return Result::kBeyondEnd;
  }
  return Result::kFailed;
}

void MappedStore::Forget(int fd) {
  if (fd < 0 || fd != fd_) return;
  Unmap();
  Uninstall();
  fd_ = -1;
}

}  // namespace wendlo
