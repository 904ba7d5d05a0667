#include "platform/dos_file.h"

#include "platform/stop.h"

namespace wendlo {
namespace {

std::string Shortfall(size_t transferred, size_t size) {
  return std::to_string(transferred) + " of " + std::to_string(size) + " bytes";
}

}  // namespace

void RaiseDosFailure(const DosStatus& status, std::string_view file, const char* operation,
                     const char* where) {
  StopWithError(RuntimeError{status.error, where, std::string(file), operation, status.reason});
}

void CheckCall(const DosStatus& status, const DosFile& file, const char* operation,
               const char* where) {
  if (!status.ok()) RaiseDosFailure(status, file.name, operation, where);
}

void CheckRead(size_t transferred, size_t size, const DosFile& file, const char* where) {
  if (transferred == size) return;
  StopWithError(RuntimeError{kDiskReadError, where, file.name, "read",
                             "short read: " + Shortfall(transferred, size)});
}

void CheckWrite(size_t transferred, size_t size, const DosFile& file, const char* where) {
  if (transferred == size) return;
  StopWithError(RuntimeError{kDiskWriteError, where, file.name, "write",
                             "short write: " + Shortfall(transferred, size) + " (disk full?)"});
}

void OpenDosFile(Dos& dos, DosFile& file, uint8_t mode, const char* where) {
  CheckCall(dos.Open(file.name, mode, file.handle), file, "open", where);
  file.isOpen = true;
}

void WriteDosFile(Dos& dos, DosFile& file, std::string_view bytes, const char* where) {
  size_t transferred = 0;
  CheckCall(dos.Write(file.handle, bytes.data(), bytes.size(), transferred), file, "write", where);
  CheckWrite(transferred, bytes.size(), file, where);
}

void CloseDosFile(Dos& dos, DosFile& file, const char* where) {
  file.isOpen = false;
  CheckCall(dos.Close(file.handle), file, "close", where);
}

}  // namespace wendlo
