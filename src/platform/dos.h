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

// Which file an open handle is, whatever name reached it: device and inode on POSIX,
// volume serial and file index on Windows. Kept by value, to compare with another file
// long after the first was closed. Not known where the host cannot tell (DOS).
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

  // Opens an existing regular file with a DOS open-mode byte.
  virtual DosStatus Open(std::string_view name, uint8_t mode, DosHandle& handle) = 0;
  // Opens an existing regular file as Open does, for appending: every write goes to the
  // end of the file as it is at that moment, wherever the position stands (a log that
  // another program may cut meanwhile). Reads and Truncate work at the position. A host
  // whose sharing keeps others from cutting an open file may open it as Open does.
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
  // The file's length. The position is left where the host's way of asking leaves it
  // (DOS: at the end), so a read or a write after it seeks first.
  virtual DosStatus Length(DosHandle handle, uint64_t& length) = 0;
  // The file's length, and the position at `position`: a look and a seek, which a host
  // may make one call.
  virtual DosStatus LengthAndSeek(DosHandle handle, uint64_t position, uint64_t& length) {
    DosStatus status = Length(handle, length);
    if (status.ok()) status = Seek(handle, position);
    return status;
  }
  // Cuts the file at its position.
  virtual DosStatus Truncate(DosHandle handle) = 0;
  // Sets (`set`) or clears the bits `change.mask` of the byte at `change.offset` of the
  // file as it is now, and never changes the file's length. Three answers: done (with
  // `outcome`); error 100 when the file no longer reaches the byte; any other error when
  // the write failed (the bit is then as it was). The change is made to the byte the file
  // holds at that moment, never to a byte read earlier, and only while the file holds
  // `change.held` (a record's identity as it was judged) just before it; when the file
  // holds other bytes there just after it, a bit this change set is cleared again (or
  // cleared set again) at once. A host whose sharing keeps other programs' writes out of
  // the open file (DOS under SHARE) may leave the held bytes unlooked at. A host that can
  // only write bytes looks at the length first and reads the byte again: a cut between
  // that look and the write grows the file again, which the caller's next look at the
  // length finds. The position is left where the host's way leaves it: a read after it
  // seeks first.
  virtual DosStatus ChangeBits(DosHandle handle, const BitChange& change, BitChanged& outcome) = 0;
  // Once a bit change was made as one-byte writes where the host otherwise maps, why (a
  // network file system, a mapping refused): said once, as for a file without locks.
  // Null while none was.
  virtual const char* StoresUnmapped() const = 0;
  // Commits what was written through the handle to the disk (DOS function 68h).
  virtual DosStatus Commit(DosHandle handle) = 0;
  // Starts writing the file's changed pages in the range out to the disk, waiting for
  // none of it: a hint, whose failures the next commit finds. Hosts that cannot (or
  // whose system writes back when it likes) do nothing.
  virtual DosStatus StartWriteback(DosHandle, uint64_t, uint64_t) { return {}; }
  // Whether `name` still leads to the file open as `handle`: error 2 when the name is
  // gone or now names another file; another error when the name could not be looked at
  // (which says nothing of where it leads). Hosts that cannot tell answer yes.
  virtual DosStatus SameFile(DosHandle handle, std::string_view name) = 0;
  // Whether two names lead to one file (a link of one to the other, either kind). Hosts
  // that cannot tell answer no.
  virtual bool SameNamedFile(std::string_view first, std::string_view second) = 0;
  // Whether two open handles are of one file. Hosts that cannot tell answer no.
  virtual bool SameOpenFile(DosHandle first, DosHandle second) = 0;
#if !defined(WENDLO_SMALL_MEMORY)
  // The identity of the file open as `handle`; not known when the host cannot tell or
  // the look failed. (WENDLO.COM never asks: DOS cannot tell one file from another.)
  virtual FileIdentity IdentityOf(DosHandle handle) = 0;
  // The names in a directory ("." the current one), each without the directory, in no
  // order; the undo looks there for the files a log was rotated to.
  virtual DosStatus ListNames(std::string_view directory, std::vector<std::string>& names) = 0;
  // The current directory's full name, for what the program tells on standard error.
  virtual std::string CurrentDirectory() { return "the current directory"; }
#endif
  virtual DosStatus Close(DosHandle handle) = 0;
  // Deletes a file (DOS function 41h).
  virtual DosStatus Remove(std::string_view name) = 0;
  // Locks a byte range for this program alone, waiting up to `waitMilliseconds` for
  // another holder to let go (error 33 then). Error 1 when the system cannot lock this
  // file at all (no lock manager; SHARE without function 5Ch).
  virtual DosStatus Lock(DosHandle handle, uint64_t offset, uint64_t length,
                         int waitMilliseconds) = 0;
  virtual DosStatus Unlock(DosHandle handle, uint64_t offset, uint64_t length) = 0;
  // True once the system has answered that it cannot lock a file at all, for a record
  // lock or for the whole-file lock of an open: the run worked without locks.
  virtual bool LocksUnavailable() const = 0;

  virtual DosDate Date() = 0;
  // The date and the time of one instant, never a date of one day and a time of another.
  virtual DosDateTime Now() = 0;

  // The DESQview installation check (AX 2B01h, CX 4445h, DX 5153h).
  virtual DesqviewAnswer DesqviewCheck() = 0;
  // The DOS version query (AH 30h).
  virtual DosVersion Version() = 0;
  // AL of the SHARE installation check (multiplex AX 1000h); FFh when installed.
  virtual uint8_t ShareCheck() = 0;
};

}  // namespace wendlo
