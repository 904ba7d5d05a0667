// Changes of one bit of a file through a shared mapping of it: a store into a mapping
// can never change the file's length, where a write past an end that another program
// cut meanwhile would grow the file again.
//
// A span of the file is mapped and kept for the stores that follow in it. A store into
// a page wholly past the file's end raises SIGBUS, which is caught around the store
// alone; a store past the end within the last page never reaches the file (the pass's
// read-back finds it). Other faults go to the handler that was there before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"

namespace wendlo {

class MappedStore {
 public:
  enum class Result : uint8_t {
    kDone,
    kBeyondEnd,   // the file no longer reaches the byte
    kFailed,      // the store faulted with the file still long enough: a write failure
    kDiskFull,    // the same, with no block left on the file system
    kUnmappable,  // not to be mapped (a network file system, a mapping refused)
  };

  // The span mapped at once: large enough that a board's grants seldom map anew, small
  // enough for a run under a tight address-space limit. It is mapped with kOverlap more
  // bytes, so that a record that starts in it lies in it whole.
  static constexpr size_t kSpan = size_t{2} << 20;
  static constexpr size_t kOverlap = 4096;

  MappedStore() = default;
  MappedStore(const MappedStore&) = delete;
  MappedStore& operator=(const MappedStore&) = delete;
  ~MappedStore() { Forget(fd_); }

  // Makes `change` (Dos::ChangeBits) in the file open as `fd`: the held bytes compared,
  // the bits changed and the held bytes compared again, all inside the fault guard.
  Result Change(int fd, const BitChange& change, BitChanged& outcome);
  // Why the last change was kUnmappable: a shared file system, or the mapping's error.
  const char* UnmappableWhy() const { return why_; }
  // The file `fd` is closed: its span goes.
  void Forget(int fd);
  // Unmaps the span the stores last moved on from. Unmapping a span stored to costs
  // hundreds of microseconds (every page's dirty state goes back to the file's), so a
  // move to another span keeps the old one mapped until this is called, after the record
  // lock the store was made under is let go. (Its pages are written out when the pass
  // pushes them, behind the log: Dos::StartWriteback.)
  void ReleaseRetired();

 private:
  bool Decide(int fd);
  bool Map(uint64_t start);
  void Unmap();
  Result Store(uint8_t* base, uint64_t start, uint64_t high, const BitChange& change, BitChanged& outcome);
  Result StoreInPages(uint64_t low, uint64_t high, const BitChange& change, BitChanged& outcome);

  int fd_ = -1;
  bool mappable_ = false;
  bool spansRefused_ = false;  // a span's mapping was refused: only pages are mapped
  const char* why_ = "";
  uint8_t* base_ = nullptr;
  uint64_t start_ = 0;
  uint8_t* retired_ = nullptr;  // the span moved on from, not unmapped yet
};

// Whether a file system of this type (statfs's f_type) writes a dirty page back whole
// to a store that other machines share: a network file system, FUSE, 9p, a virtual
// machine's shared folder. A page of ours written back there after our unlock would undo
// a neighbouring record another node changed under its own lock.
bool IsSharedFileSystem(long type);

}  // namespace wendlo
