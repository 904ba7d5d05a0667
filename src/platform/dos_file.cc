/*
 * Runs each DOS call on a file and ends the run through StopWithError when the call fails or moves
 * fewer bytes than asked. Callers therefore get no status back: a return means the whole operation
 * succeeded. OpenDosFile comes first, since it fills in the handle the other calls use.
 */
#include "platform/dos_file.h"

#include "platform/number_text.h"
#include "platform/stop.h"

namespace wendlo {
namespace {

// For 100 bytes moved out of 128 this gives "100 of 128 bytes".
std::string Shortfall(size_t transferred, size_t size) {
  std::string text = NumberText(static_cast<long long>(transferred));
  text += " of ";
  AppendNumber(text, static_cast<long long>(size));
  text += " bytes";
  return text;
}

}  // namespace

void FailedCall(const DosStatus& status, const DosFile& file, const char* operation,
                const char* where) {
  StopWithError(RuntimeError{status.error, where, file.name, operation, status.reason});
}

// The call itself reported success here, so there is no DOS error to pass on; the number and the
// words are made up from the byte counts.
void ShortRead(size_t transferred, size_t size, const DosFile& file, const char* where) {
  StopWithError(RuntimeError{kDiskReadError, where, file.name, "read",
                             "short read: " + Shortfall(transferred, size)});
}

void ShortWrite(size_t transferred, size_t size, const DosFile& file, const char* where) {
  StopWithError(RuntimeError{kDiskWriteError, where, file.name, "write",
                             "short write: " + Shortfall(transferred, size) + " (disk full?)"});
}

void OpenDosFile(Dos& dos, DosFile& file, uint8_t mode, const char* where) {
  CheckCall(dos.Open(file.name, mode, file.handle), file, "open", where);
  // Reached only when the open succeeded, so a failed open never marks the file as open.
  file.isOpen = true;
}

void SeekDosFile(Dos& dos, DosFile& file, uint64_t position, const char* where) {
  CheckCall(dos.Seek(file.handle, position), file, "seek", where);
}

void ReadDosFile(Dos& dos, DosFile& file, void* buffer, size_t size, const char* where) {
  size_t transferred = 0;
  // The status is checked before the count, so a failed read reports its own error rather than
  // error 100.
  CheckCall(dos.Read(file.handle, buffer, size, transferred), file, "read", where);
  CheckRead(transferred, size, file, where);
}

void WriteDosFile(Dos& dos, DosFile& file, const void* bytes, size_t size, const char* where) {
  size_t transferred = 0;
  CheckCall(dos.Write(file.handle, bytes, size, transferred), file, "write", where);
  CheckWrite(transferred, size, file, where);
}

void CloseDosFile(Dos& dos, DosFile& file, const char* where) {
  // Cleared before the call because a failed close doesn't return from CheckCall, and the file
  // would otherwise still be marked open while the run stops.
  file.isOpen = false;
  CheckCall(dos.Close(file.handle), file, "close", where);
}

}  // namespace wendlo
