// The DOS services the program calls: files with DOS error numbers, the date and time,
// and the environment checks. One implementation runs on the host; tests use another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#if !defined(WENDLO_SMALL_MEMORY)
#include <vector>
#endif

namespace wendlo {

// DOS error numbers, and the two the runtime gives for short record transfers.
enum DosError : int {
  kDosOk = 0,
  kInvalidFunction = 1,  // also: the system cannot lock this file at all
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidData = 13,  // the undo's compressed log, damaged
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kLockViolation = 33,
  kFileExists = 80,
  kDiskReadError = 100,   // a record read that transferred fewer bytes than the record
  kDiskWriteError = 101,  // a record write that stored fewer bytes than the record
};

// DOS open-mode bytes: access in bits 0-2, sharing in bits 4-6.
constexpr uint8_t kOpenReadDenyNone = 0x40;
constexpr uint8_t kOpenReadWrite = 0x02;
constexpr uint8_t kOpenReadWriteDenyNone = 0x42;

struct DosStatus {
  int error = kDosOk;
  // The host's words for a failure. WENDLO.COM shows none (its report is the runtime
  // error's number and place), and every file call there gives a status back: so its
  // words are fixed texts, which cost nothing to make, copy and drop.
#if defined(WENDLO_SMALL_MEMORY)
  const char* reason = "";
#else
  std::string reason;
#endif
  // The host would not open the name for the program's safety (a symbolic link that
  // another account than the file's owner made), whatever DOS would have answered.
  bool refused = false;
  bool ok() const { return error == kDosOk; }
};

struct DosDate {
  uint16_t year = 0, month = 0, day = 0;
  bool operator==(const DosDate&) const = default;
};

struct DosTime {
  uint16_t hour = 0, minute = 0, second = 0;
  bool operator==(const DosTime&) const = default;
};

// One instant: the date and the time of day read together.
struct DosDateTime {
  DosDate date;
  DosTime time;
  bool operator==(const DosDateTime&) const = default;
};

using DosHandle = int;

// Bytes of the file a change is made on condition of: `size` bytes at `offset`, as
// `bytes` holds them.
struct HeldBytes {
  uint64_t offset = 0;
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
};

// A change of one byte's bits (Dos::ChangeBits).
struct BitChange {
  uint64_t offset = 0;
  uint8_t mask = 0;
  bool set = true;
  HeldBytes held[2]{};  // unused ones have no size
};

// What a change of bits did.
enum class BitChanged : uint8_t {
  kMade,     // the bits went from clear to set (or set to clear) by this change
  kAlready,  // they were as asked already: the byte is unchanged
  kNotHeld,  // the file did not hold the held bytes: the byte is unchanged
  kUndone,   // made, then the held bytes were found changed: the bits put back at once
};

// Which file an open handle is, whatever name reached it (Dos::IdentityOf). Kept by
// value, to compare with another file long after the first was closed.
struct FileIdentity {
  uint64_t volume = 0, index = 0;
  bool known = false;
};

// True only when both are known and are one file.
inline bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

// What the DESQview installation check leaves in AL and BX.
struct DesqviewAnswer {
  uint8_t al = 0xFF;
  uint16_t bx = 0;
};

struct DosVersion {
  uint8_t major = 0, minor = 0;
};

class Dos {
 public:
  virtual ~Dos() = default;

  // Files. A handle's position is the next transfer's; after Length and ChangeBits it is
  // where the host's way of asking leaves it, so the next transfer seeks first.

  // Opens an existing regular file with a DOS open-mode byte.
  virtual DosStatus Open(std::string_view name, uint8_t mode, DosHandle& handle) = 0;
  // As Open, but every write goes to the file's end as it is at that moment (a log that
  // another program may cut); reads and Truncate work at the position.
  virtual DosStatus OpenAppending(std::string_view name, uint8_t mode, DosHandle& handle) = 0;
  // Creates a file only when none of that name exists (error 80 otherwise).
  virtual DosStatus CreateNew(std::string_view name, DosHandle& handle) = 0;
  // Reads up to `size` bytes at the file position; fewer only at the end of the file.
  virtual DosStatus Read(DosHandle handle, void* buffer, size_t size, size_t& transferred) = 0;
  // Writes `size` bytes at the file position; fewer when the disk is full.
  virtual DosStatus Write(DosHandle handle, const void* buffer, size_t size,
                          size_t& transferred) = 0;
  virtual DosStatus Seek(DosHandle handle, uint64_t position) = 0;
  virtual DosStatus Tell(DosHandle handle, uint64_t& position) = 0;
  virtual DosStatus Length(DosHandle handle, uint64_t& length) = 0;
  // The length, and the position at `position`: a look and a seek, one call where it can.
  virtual DosStatus LengthAndSeek(DosHandle handle, uint64_t position, uint64_t& length) {
    DosStatus status = Length(handle, length);
    if (status.ok()) status = Seek(handle, position);
    return status;
  }
  // Cuts the file at its position.
  virtual DosStatus Truncate(DosHandle handle) = 0;
  // Sets (`set`) or clears `change.mask` in the byte at `change.offset` as the file holds
  // it now, only while it holds `change.held` just before, and never changes the length;
  // held bytes found changed just after put the bits back at once. Error 100 when the
  // file no longer reaches the byte; any other error when the write failed (the bits as
  // they were). A cut made meanwhile may be grown back: the caller's next Length finds it.
  virtual DosStatus ChangeBits(DosHandle handle, const BitChange& change, BitChanged& outcome) = 0;
  // Why bit changes went to the file as one-byte writes where the host otherwise maps
  // (said once, as for a file without locks); null while none did.
  virtual const char* StoresUnmapped() const = 0;
  // Commits what was written through the handle to the disk (DOS function 68h).
  virtual DosStatus Commit(DosHandle handle) = 0;
  // Starts writing the range's changed pages out, waiting for none of it: a hint, whose
  // failures the next Commit finds. Hosts may do nothing.
  virtual DosStatus StartWriteback(DosHandle, uint64_t, uint64_t) { return {}; }
  virtual DosStatus Close(DosHandle handle) = 0;
  // Deletes a file (DOS function 41h).
  virtual DosStatus Remove(std::string_view name) = 0;
#if !defined(WENDLO_SMALL_MEMORY)
  // The names in a directory ("." the current one), without the directory, in no order.
  virtual DosStatus ListNames(std::string_view directory, std::vector<std::string>& names) = 0;
  // The current directory's full name, for what the program tells on standard error.
  virtual std::string CurrentDirectory() { return "the current directory"; }
#endif

  // Which file a name or a handle is.

  // Whether `name` still leads to the file open as `handle`: error 2 when it is gone or
  // names another file; any other error when the look failed. Hosts that cannot tell: yes.
  virtual DosStatus SameFile(DosHandle handle, std::string_view name) = 0;
  // Whether two names lead to one file (a link, either kind). Hosts that cannot tell: no.
  virtual bool SameNamedFile(std::string_view first, std::string_view second) = 0;
  // Whether two open handles are of one file. Hosts that cannot tell: no.
  virtual bool SameOpenFile(DosHandle first, DosHandle second) = 0;
#if !defined(WENDLO_SMALL_MEMORY)
  // Not known where the host cannot tell or the look failed.
  virtual FileIdentity IdentityOf(DosHandle handle) = 0;
#endif

  // Locks.

  // Locks a byte range for this program alone, waiting up to `waitMilliseconds` for
  // another holder (error 33 then); error 1 when the system cannot lock this file at all.
  virtual DosStatus Lock(DosHandle handle, uint64_t offset, uint64_t length,
                         int waitMilliseconds) = 0;
  virtual DosStatus Unlock(DosHandle handle, uint64_t offset, uint64_t length) = 0;
  // True once the system answered that it cannot lock a file at all (a record lock or an
  // open's whole-file lock): the run worked without locks.
  virtual bool LocksUnavailable() const = 0;

  // The clock.

  virtual DosDate Date() = 0;
  // The date and the time of one instant, never a date of one day and a time of another.
  virtual DosDateTime Now() = 0;

  // The DOS probes.

  // The DESQview installation check (AX 2B01h, CX 4445h, DX 5153h).
  virtual DesqviewAnswer DesqviewCheck() = 0;
  // The DOS version query (AH 30h).
  virtual DosVersion Version() = 0;
  // AL of the SHARE installation check (multiplex AX 1000h); FFh when installed.
  virtual uint8_t ShareCheck() = 0;
};

}  // namespace wendlo
