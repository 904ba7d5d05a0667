#include "hosts/posix/mapped_store.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>

#include "hosts/common/bit_change.h"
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

// The change itself, inside the fault guard (ChangeHeldInMapping). False when it faulted.
__attribute__((noinline)) bool GuardedChange(uint8_t* base, uint64_t start, const BitChange& change,
                                             BitChanged& outcome) {
  if (sigsetjmp(storeFault, 0) != 0) return false;
  storing = 1;
  outcome = ChangeHeldInMapping(base, start, change);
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
  base_ = nullptr;
  void* span = HostSystemCalls().mmap(nullptr, kSpan + kOverlap, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                                      static_cast<off_t>(start));
  if (span == MAP_FAILED) return false;
  base_ = static_cast<uint8_t*>(span);
  start_ = start;
  return true;
}

void MappedStore::Unmap() {
  ReleaseRetired();
  if (base_ != nullptr) HostSystemCalls().munmap(base_, kSpan + kOverlap);
  base_ = nullptr;
}

void MappedStore::ReleaseRetired() {
  if (retired_ == nullptr) return;
  HostSystemCalls().munmap(retired_, kSpan + kOverlap);
  retired_ = nullptr;
}

MappedStore::Result MappedStore::Store(uint8_t* base, uint64_t start, uint64_t high, const BitChange& change,
                                       BitChanged& outcome) {
  Install();
  if (GuardedChange(base, start, change, outcome)) return Result::kDone;
  // A page wholly past the end, or the write of the page failed (a full copy-on-write
  // file system, a quota, an input/output error all fault so): a fault carries no error
  // number, so the file's length and the file system's free blocks tell which.
  struct stat st {};
  if (HostSystemCalls().fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) <= high) {
    return Result::kBeyondEnd;
  }
  struct statfs fs {};
  if (HostSystemCalls().fstatfs(fd_, &fs) == 0 && fs.f_bavail == 0) return Result::kDiskFull;
  return Result::kFailed;
}

// Where a span cannot be mapped (a tight address-space limit), the pages the change
// touches alone, mapped for it and unmapped after it.
MappedStore::Result MappedStore::StoreInPages(uint64_t low, uint64_t high, const BitChange& change,
                                              BitChanged& outcome) {
  const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t start = low / page * page;
  const auto length = static_cast<size_t>(high + 1 - start);
  void* pages = HostSystemCalls().mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                                       static_cast<off_t>(start));
  if (pages == MAP_FAILED) {
    why_ = errno == ENOMEM ? "the mapping was refused: out of memory" : "the mapping was refused";
    return Result::kUnmappable;
  }
  const Result result = Store(static_cast<uint8_t*>(pages), start, high, change, outcome);
  HostSystemCalls().munmap(pages, length);
  return result;
}

MappedStore::Result MappedStore::Change(int fd, const BitChange& change, BitChanged& outcome) {
  if (fd != fd_) {
    Forget(fd_);
    fd_ = fd;
    mappable_ = Decide(fd);
    spansRefused_ = false;
    why_ = "a network file system or a shared folder";
  }
  if (!mappable_) return Result::kUnmappable;
  uint64_t low = 0, high = 0;
  ChangeExtent(change, low, high);
  const uint64_t start = low / kSpan * kSpan;
  if (high - start >= kSpan + kOverlap) return StoreInPages(low, high, change, outcome);
  if (!spansRefused_ && (base_ == nullptr || start != start_)) {
    if (!Map(start)) spansRefused_ = true;
  }
  if (spansRefused_) {
    const Result result = StoreInPages(low, high, change, outcome);
    if (result == Result::kUnmappable) mappable_ = false;
    return result;
  }
  return Store(base_, start_, high, change, outcome);
}

void MappedStore::Forget(int fd) {
  if (fd < 0 || fd != fd_) return;
  Unmap();
  Uninstall();
  fd_ = -1;
}

}  // namespace wendlo
