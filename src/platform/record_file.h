// A file of fixed-size records over the DOS services. Every operation is checked the
// moment it completes; a failure raises the runtime error with the DOS error number,
// 100 for a short read and 101 for a short write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace wendlo {

struct RecordFile {
  std::string name;
  uint32_t recordSize = 0;
  DosHandle handle = -1;
  bool isOpen = false;
};

// Gives the file its name and record size; nothing is opened.
void BindRecordFile(RecordFile& file, std::string name, uint32_t recordSize);

// `where` names the calling operation in the runtime error report.
void OpenRecordFile(Dos& dos, RecordFile& file, uint8_t mode, const char* where);
void ReadRecord(Dos& dos, RecordFile& file, void* buffer, const char* where);
void WriteRecord(Dos& dos, RecordFile& file, const void* buffer, const char* where);
void SeekRecord(Dos& dos, RecordFile& file, uint32_t record, const char* where);
// The file position in records.
uint32_t RecordPosition(Dos& dos, RecordFile& file, const char* where);
// The file's size in whole records, a trailing fragment left out.
uint32_t RecordCount(Dos& dos, RecordFile& file, const char* where);
// The end-of-file test (the byte position at or beyond the file's current length) and
// the size in whole records, from one look at the length.
struct RecordExtent {
  bool atEnd = true;
  uint32_t records = 0;
};
RecordExtent Extent(Dos& dos, RecordFile& file, const char* where);
// Locks one record's bytes against other programs, waiting up to 10 seconds for one
// that holds them; error 33 after that.
void LockRecord(Dos& dos, RecordFile& file, uint32_t record, const char* where);
// Locks one record's bytes if no other program holds them; false when one does.
bool TryLockRecord(Dos& dos, RecordFile& file, uint32_t record, const char* where);
void UnlockRecord(Dos& dos, RecordFile& file, uint32_t record, const char* where);
void CloseRecordFile(Dos& dos, RecordFile& file, const char* where);

// Raises the runtime error for a failed DOS call.
[[noreturn]] void RaiseDosFailure(const DosStatus& status, std::string_view file,
                                  const char* operation, const char* where);

}  // namespace wendlo
