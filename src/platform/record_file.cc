#include "platform/record_file.h"

#include "platform/halt.h"
#include "platform/interrupt.h"

namespace wendlo {
namespace {

void Check(const DosStatus& status, const RecordFile& file, const char* operation,
           const char* where) {
  if (!status.ok()) RaiseDosFailure(status, file.name, operation, where);
}

uint64_t BytePosition(Dos& dos, RecordFile& file, const char* where) {
  uint64_t position = 0;
  Check(dos.Tell(file.handle, position), file, "position", where);
  return position;
}

uint64_t ByteLength(Dos& dos, RecordFile& file, const char* where) {
  uint64_t length = 0;
  Check(dos.Length(file.handle, length), file, "size", where);
  return length;
}

}  // namespace

void RaiseDosFailure(const DosStatus& status, std::string_view file, const char* operation,
                     const char* where) {
  throw RuntimeError{status.error, where, std::string(file), operation, status.reason};
}

void BindRecordFile(RecordFile& file, std::string name, uint32_t recordSize) {
  file = RecordFile{};
  file.name = std::move(name);
  file.recordSize = recordSize;
}

void OpenRecordFile(Dos& dos, RecordFile& file, uint8_t mode, const char* where) {
  Check(dos.Open(file.name, mode, file.handle), file, "open", where);
  file.isOpen = true;
}

void ReadRecord(Dos& dos, RecordFile& file, void* buffer, const char* where) {
  size_t transferred = 0;
  Check(dos.Read(file.handle, buffer, file.recordSize, transferred), file, "read", where);
  if (transferred != file.recordSize) {
    throw RuntimeError{kDiskReadError, where, file.name, "read",
                       "short read: " + std::to_string(transferred) + " of " +
                           std::to_string(file.recordSize) + " bytes"};
  }
}

void WriteRecord(Dos& dos, RecordFile& file, const void* buffer, const char* where) {
  size_t transferred = 0;
  Check(dos.Write(file.handle, buffer, file.recordSize, transferred), file, "write", where);
  if (transferred != file.recordSize) {
    throw RuntimeError{kDiskWriteError, where, file.name, "write",
                       "short write: " + std::to_string(transferred) + " of " +
                           std::to_string(file.recordSize) + " bytes (disk full?)"};
  }
}

void SeekRecord(Dos& dos, RecordFile& file, uint32_t record, const char* where) {
  Check(dos.Seek(file.handle, uint64_t{record} * file.recordSize), file, "seek", where);
}

uint32_t RecordPosition(Dos& dos, RecordFile& file, const char* where) {
  return static_cast<uint32_t>(BytePosition(dos, file, where) / file.recordSize);
}

uint32_t RecordCount(Dos& dos, RecordFile& file, const char* where) {
  return static_cast<uint32_t>(ByteLength(dos, file, where) / file.recordSize);
}

constexpr int kLockWaitMilliseconds = 10000;

void LockRecord(Dos& dos, RecordFile& file, uint32_t record, const char* where) {
  const DosStatus status = dos.Lock(file.handle, uint64_t{record} * file.recordSize,
                                    file.recordSize, kLockWaitMilliseconds);
  if (status.ok()) return;
  TakeInterrupt();  // the wait was cut short by Ctrl-C or a termination request
  RaiseDosFailure(status, file.name, "lock", where);
}

bool TryLockRecord(Dos& dos, RecordFile& file, uint32_t record, const char* where) {
  const DosStatus status =
      dos.Lock(file.handle, uint64_t{record} * file.recordSize, file.recordSize, 0);
  if (status.error == kLockViolation) return false;
  Check(status, file, "lock", where);
  return true;
}

void UnlockRecord(Dos& dos, RecordFile& file, uint32_t record, const char* where) {
  Check(dos.Unlock(file.handle, uint64_t{record} * file.recordSize, file.recordSize), file,
        "unlock", where);
}

RecordExtent Extent(Dos& dos, RecordFile& file, const char* where) {
  const uint64_t position = BytePosition(dos, file, where);
  const uint64_t length = ByteLength(dos, file, where);
  return RecordExtent{position >= length, static_cast<uint32_t>(length / file.recordSize)};
}

void CloseRecordFile(Dos& dos, RecordFile& file, const char* where) {
  file.isOpen = false;
  Check(dos.Close(file.handle), file, "close", where);
}

}  // namespace wendlo
