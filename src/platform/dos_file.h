// An open file of the program's over the DOS services: its name, its handle and whether
// it is open, and the check of every call on it. A failed call or a short transfer ends
// the run with its runtime error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace wendlo {

struct DosFile {
  std::string name;
  DosHandle handle = -1;
  bool isOpen = false;
};

// The stops of the checks below, out of line: a check that passes is a compare.
[[noreturn]] void FailedCall(const DosStatus& status, const DosFile& file, const char* operation,
                             const char* where);
[[noreturn]] void ShortRead(size_t transferred, size_t size, const DosFile& file, const char* where);
[[noreturn]] void ShortWrite(size_t transferred, size_t size, const DosFile& file, const char* where);

// `where` names the calling operation in the runtime error report.
inline void CheckCall(const DosStatus& status, const DosFile& file, const char* operation,
                      const char* where) {
  if (!status.ok()) FailedCall(status, file, operation, where);
}
// A read that transferred fewer bytes than asked for is error 100, a write error 101.
inline void CheckRead(size_t transferred, size_t size, const DosFile& file, const char* where) {
  if (transferred != size) ShortRead(transferred, size, file, where);
}
inline void CheckWrite(size_t transferred, size_t size, const DosFile& file, const char* where) {
  if (transferred != size) ShortWrite(transferred, size, file, where);
}

void OpenDosFile(Dos& dos, DosFile& file, uint8_t mode, const char* where);
void SeekDosFile(Dos& dos, DosFile& file, uint64_t position, const char* where);
// Reads exactly `size` bytes at the file position.
void ReadDosFile(Dos& dos, DosFile& file, void* buffer, size_t size, const char* where);
// Writes all of `bytes` at the file position.
void WriteDosFile(Dos& dos, DosFile& file, const void* bytes, size_t size, const char* where);
void CloseDosFile(Dos& dos, DosFile& file, const char* where);

}  // namespace wendlo
