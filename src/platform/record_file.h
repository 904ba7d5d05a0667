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
};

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
// The end-of-file test (the byte position at or beyond the file's current length) and
// the size in whole records, from one look at the length.
struct RecordExtent {
  bool atEnd = true;
  uint32_t records = 0;
};
RecordExtent Extent(Dos& dos, RecordFile& records, const char* where);
// Locks one record's bytes against other programs, waiting up to 10 seconds for one
// that holds them; error 33 after that. The end of the wait is an interrupt point.
void LockRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where);
// Locks one record's bytes if no other program holds them; false when one does.
bool TryLockRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where);
void UnlockRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where);
void CloseRecordFile(Dos& dos, RecordFile& records, const char* where);

}  // namespace wendlo
