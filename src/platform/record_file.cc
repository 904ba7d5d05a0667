#include "platform/record_file.h"

#include "platform/interrupt.h"

namespace wendlo {
namespace {

constexpr int kLockWaitMilliseconds = 10000;

uint64_t BytePosition(Dos& dos, RecordFile& records, const char* where) {
  uint64_t position = 0;
  CheckCall(dos.Tell(records.file.handle, position), records.file, "position", where);
  return position;
}

uint64_t RecordOffset(const RecordFile& records, uint32_t record) {
  return uint64_t{record} * records.recordSize;
}

}  // namespace

uint64_t ByteLength(Dos& dos, RecordFile& records, const char* where) {
  uint64_t length = 0;
  CheckCall(dos.Length(records.file.handle, length), records.file, "size", where);
  return length;
}

void ReadRecords(Dos& dos, RecordFile& records, uint32_t first, uint32_t count, void* buffer,
                 const char* where) {
  SeekRecord(dos, records, first, where);
  ReadDosFile(dos, records.file, buffer, size_t{count} * records.recordSize, where);
}

bool TryLockRecords(Dos& dos, RecordFile& records, uint32_t first, uint32_t count,
                    const char* where) {
  const DosStatus status = dos.Lock(records.file.handle, RecordOffset(records, first),
                                    uint64_t{count} * records.recordSize, 0);
  if (status.error == kLockViolation) return false;
  CheckCall(status, records.file, "lock", where);
  return true;
}

void UnlockRecords(Dos& dos, RecordFile& records, uint32_t first, uint32_t count,
                   const char* where) {
  CheckCall(dos.Unlock(records.file.handle, RecordOffset(records, first),
                       uint64_t{count} * records.recordSize),
            records.file, "unlock", where);
}

void BindRecordFile(RecordFile& records, std::string name, uint32_t recordSize) {
  records = RecordFile{};
  records.file.name = std::move(name);
  records.recordSize = recordSize;
}

void OpenRecordFile(Dos& dos, RecordFile& records, uint8_t mode, const char* where) {
  OpenDosFile(dos, records.file, mode, where);
}

void ReadRecord(Dos& dos, RecordFile& records, void* buffer, const char* where) {
  ReadDosFile(dos, records.file, buffer, records.recordSize, where);
}

void WriteWithinRecord(Dos& dos, RecordFile& records, uint32_t record, uint32_t offset,
                       const void* bytes, uint32_t size, const char* where) {
  SeekDosFile(dos, records.file, RecordOffset(records, record) + offset, where);
  WriteDosFile(dos, records.file, bytes, size, where);
}

void SeekRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where) {
  SeekDosFile(dos, records.file, RecordOffset(records, record), where);
}

uint32_t RecordPosition(Dos& dos, RecordFile& records, const char* where) {
  return static_cast<uint32_t>(BytePosition(dos, records, where) / records.recordSize);
}

uint32_t RecordCount(Dos& dos, RecordFile& records, const char* where) {
  return static_cast<uint32_t>(ByteLength(dos, records, where) / records.recordSize);
}

void LockRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where) {
  const DosStatus status = dos.Lock(records.file.handle, RecordOffset(records, record),
                                    records.recordSize, kLockWaitMilliseconds);
  // A request cuts the wait short; it is taken here, whether or not the lock came.
  TakeInterrupt(InterruptPoint::kLockWait);
  CheckCall(status, records.file, "lock", where);
}

bool TryLockRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where) {
  return TryLockRecords(dos, records, record, 1, where);
}

void UnlockRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where) {
  UnlockRecords(dos, records, record, 1, where);
}

void CloseRecordFile(Dos& dos, RecordFile& records, const char* where) {
  CloseDosFile(dos, records.file, where);
}

}  // namespace wendlo
