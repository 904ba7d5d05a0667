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

// How many consecutive records the pass locks at once: a window short enough that
// another program waiting for one of them waits well under a millisecond longer.
//
// A run of windows that gave no flag is locked, and its length looked at, in larger
// pieces, up to kLongestWindow records: there, reading is all the lock covers, and a
// lock call per 64 records would cost more than the reading. A window that gives a flag
// sends the next back to kRecordWindow. A window is read kReadRecords at a time.
//
// The DOS host, in its one 64 KB segment, keeps smaller ones.
#if defined(WENDLO_SMALL_MEMORY)
inline constexpr uint32_t kRecordWindow = 4;
inline constexpr uint32_t kLongestWindow = 16;
inline constexpr uint32_t kReadRecords = 4;
#else
inline constexpr uint32_t kRecordWindow = 64;
inline constexpr uint32_t kLongestWindow = 1024;
inline constexpr uint32_t kReadRecords = 1024;
#endif

// Gives the file its name and record size; nothing is opened.
void BindRecordFile(RecordFile& records, std::string name, uint32_t recordSize);

// `where` names the calling operation in the runtime error report.
void OpenRecordFile(Dos& dos, RecordFile& records, uint8_t mode, const char* where);
void ReadRecord(Dos& dos, RecordFile& records, void* buffer, const char* where);
// Writes `size` bytes at `offset` within record `record`; the file position is left
// after them.
void WriteWithinRecord(Dos& dos, RecordFile& records, uint32_t record, uint32_t offset,
                       const void* bytes, uint32_t size, const char* where);
// Moves the file position to the start of record `record`.
void SeekRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where);
// The file position in records.
uint32_t RecordPosition(Dos& dos, RecordFile& records, const char* where);
// The file's size in whole records, a trailing fragment left out.
uint32_t RecordCount(Dos& dos, RecordFile& records, const char* where);
// The file's length in bytes.
uint64_t ByteLength(Dos& dos, RecordFile& records, const char* where);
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

// The file is shorter than the records already worked on: another program cut it (a
// backup copied over it, a truncate). Nothing may be written past its end, where a
// write-back would grow it again with empty records: runtime error 100 at `where`.
[[noreturn]] void StopShortened(const RecordFile& records, const char* where);
// Stops so when the file no longer holds `count` whole records.
void CheckRecordsHeld(Dos& dos, RecordFile& records, uint64_t count, const char* where);
// A one-byte write-back at `offset` within record `record`, between two looks at the
// length: before it the file must still hold the record (else StopShortened at
// `lengthWhere`); after it as well, since a copy or truncate takes no lock. When another
// program's cut overtook the write, the byte has grown the file back to itself, over
// zeros: the zeros and the byte go again, back to the end of the last record that holds
// anything, so that no empty account is left, and it stops as for a file found short.
// Otherwise the later look's answer is kept for FinishWriteBack, after the caller's log
// line: nothing may end a run between a write-back and its line.
struct WriteBack {
  DosStatus looked;
  bool cutUnder = false;
};
WriteBack WriteBackByte(Dos& dos, RecordFile& records, uint32_t record, uint32_t offset,
                        const uint8_t* byte, const char* lengthWhere, const char* writeWhere);
// Reports what the look after the write-back found: a failure, or a file found short.
void FinishWriteBack(const WriteBack& written, RecordFile& records, const char* lengthWhere);

}  // namespace wendlo
