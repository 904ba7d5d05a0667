// A file of fixed-size records over the DOS services. Every operation is checked the
// moment it completes; a failure raises the runtime error with the DOS error number,
// 100 for a short read and 101 for a short write.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "platform/dos_file.h"

namespace wendlo {

struct RecordFile {
  DosFile file;
  uint32_t recordSize = 0;
  // The records this program holds locked now: `heldCount` from `heldFirst` on.
  uint32_t heldFirst = 0, heldCount = 0;
  // The system cannot lock this file at all (a file system without a lock manager, or a
  // DOS whose SHARE lacks function 5Ch): nobody can hold a lock there, so the records
  // are worked on without locks, as without SHARE.
  bool lockless = false;
};

// Gives the file its name and record size; nothing is opened.
void BindRecordFile(RecordFile& records, std::string name, uint32_t recordSize);

// `where` names the calling operation in the runtime error report.
void OpenRecordFile(Dos& dos, RecordFile& records, uint8_t mode, const char* where);
void ReadRecord(Dos& dos, RecordFile& records, void* buffer, const char* where);
// Moves the file position to the start of record `record`.
void SeekRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where);
// The file position in records.
uint32_t RecordPosition(Dos& dos, RecordFile& records, const char* where);
// The file's length in bytes.
uint64_t ByteLength(Dos& dos, RecordFile& records, const char* where);
// The same, the position left at record `record`.
uint64_t ByteLengthAt(Dos& dos, RecordFile& records, uint32_t record, const char* where);
// Reads `count` whole records from record `first` on into `buffer`: error 100 when the
// file holds fewer.
void ReadRecords(Dos& dos, RecordFile& records, uint32_t first, uint32_t count, void* buffer,
                 const char* where);
// Locks `count` records from `first` on if no other program holds any of their bytes;
// false when one does.
bool TryLockRecords(Dos& dos, RecordFile& records, uint32_t first, uint32_t count,
                    const char* where);
void UnlockRecords(Dos& dos, RecordFile& records, uint32_t first, uint32_t count,
                   const char* where);
// Locks one record's bytes against other programs, waiting up to 10 seconds for one
// that holds them; error 33 after that. The end of the wait is an interrupt point.
void LockRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where);
// Locks one record's bytes if no other program holds them; false when one does.
bool TryLockRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where);
void UnlockRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where);
void CloseRecordFile(Dos& dos, RecordFile& records, const char* where);
// At a stop: lets go of every record held locked and closes the file if it is open.
// Failures are not reported (the run is ending with its own) and nothing is raised.
void ReleaseRecordFile(Dos& dos, RecordFile& records);

#if !defined(WENDLO_SMALL_MEMORY)
// The byte of the user file that a run, and an undo's taking back, hold locked from their
// start to their end, so that two of them never work on one board at once, whatever
// became of the log meanwhile (a rotation renames it, and a second run would make a new
// one). Past every record, and not 2^62, which the Windows host's writers in
// compatibility mode lock. The same byte on POSIX and Windows, so a run under wine and a
// run on Linux keep each other out. DOS goes without: there the log's open keeps a
// second run out, as SHARE refuses to rename an open file.
inline constexpr uint64_t kExclusionByte = (uint64_t{1} << 62) + 1;
inline constexpr const char* kExclusionHeld =
    "in use by another run, an undo, or a program holding the whole file";

// Opens `file`'s name for reading and writing on a handle of its own and locks
// kExclusionByte there, for as long as the handle stays open. A name that cannot be opened
// so (missing, read-only) is left to the run's own test of the file, and a file system
// that cannot lock at all is worked on without locks: no lock then, and `file` stays
// closed. The byte held by another (another run, an undo, or a program holding the whole
// file locked) is runtime error 32 at `where`; any other failure of the lock its own.
void HoldExclusion(Dos& dos, DosFile& file, const char* where);
// Closes the handle HoldExclusion opened, if it is open. Nothing is reported.
void ReleaseExclusion(Dos& dos, DosFile& file);
#endif

// The file is shorter than it was at an earlier look: runtime error 100 at `where`.
[[noreturn]] void StopShortened(const RecordFile& records, const char* where);
// Looks at the length, and stops so when it is less than `longest`, the longest this
// run has seen; returns it.
uint64_t CheckNotShorter(Dos& dos, RecordFile& records, uint64_t longest, const char* where);
// The records a read-back found without the change made to them, for its report: the
// first nine by number, then "...".
struct RecordList {
  std::string numbers;
  uint32_t count = 0;
  void Add(uint32_t record);
  // Adds the list to `report`, when it names any record: "<file> changed under the <by>:
  // record 3 <one>", or "records 3, 9, ... <many> (K records)"; a list after another
  // follows it as "; records ...".
  void AddTo(std::string& report, const std::string& file, const char* by, const char* one,
             const char* many) const;
};

// Sets (`set`) or clears `mask` in the byte at `offset` within record `record` of the
// file as it is now, never changing the file's length, while the file holds `held` (the
// record's identity as judged) before and after (Dos::ChangeBits): what it did. A file
// that no longer reaches the record stops as one found short, at `lengthWhere`; a failed
// write is the runtime error at `writeWhere`. Either way the bit did not reach the file.
BitChanged ChangeRecordBits(Dos& dos, RecordFile& records, uint32_t record, uint32_t offset, uint8_t mask,
                            bool set, const HeldBytes (&held)[2], const char* lengthWhere, const char* writeWhere);
// The same, its failure given back, not raised: for a change made on the way to a stop.
DosStatus TryChangeRecordBits(Dos& dos, RecordFile& records, uint32_t record, uint32_t offset, uint8_t mask,
                              bool set, const HeldBytes (&held)[2], BitChanged& outcome);

}  // namespace wendlo
