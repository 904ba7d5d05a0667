#include "platform/record_file.h"

#include "platform/interrupt.h"
#include "platform/stop.h"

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

// The answer of a lock call: true when the records are this program's now (or the file
// cannot be locked at all), false when another program holds some of them.
bool Locked(const DosStatus& status, RecordFile& records, uint32_t first, uint32_t count,
            const char* where) {
  if (status.error == kInvalidFunction) {
    records.lockless = true;
    return true;
  }
  if (status.error == kLockViolation) return false;
  CheckCall(status, records.file, "lock", where);
  records.heldFirst = first;
  records.heldCount = count;
  return true;
}

bool TryLockRecords(Dos& dos, RecordFile& records, uint32_t first, uint32_t count,
                    const char* where) {
  if (records.lockless) return true;
  const DosStatus status = dos.Lock(records.file.handle, RecordOffset(records, first),
                                    uint64_t{count} * records.recordSize, 0);
  return Locked(status, records, first, count, where);
}

void UnlockRecords(Dos& dos, RecordFile& records, uint32_t first, uint32_t count,
                   const char* where) {
  if (records.lockless) return;
  records.heldCount = 0;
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
  if (records.lockless) return;
  const DosStatus status = dos.Lock(records.file.handle, RecordOffset(records, record),
                                    records.recordSize, kLockWaitMilliseconds);
  const bool locked = status.error != kLockViolation && Locked(status, records, record, 1, where);
  // A request cuts the wait short; it is taken here, whether or not the lock came (the
  // run's ending lets a held record go).
  TakeInterrupt(InterruptPoint::kLockWait);
  if (!locked) CheckCall(status, records.file, "lock", where);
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

void ReleaseRecordFile(Dos& dos, RecordFile& records) {
  if (!records.file.isOpen) return;
  if (records.heldCount > 0) {
    (void)dos.Unlock(records.file.handle, RecordOffset(records, records.heldFirst),
                     uint64_t{records.heldCount} * records.recordSize);
  }
  records.heldCount = 0;
  records.file.isOpen = false;
  (void)dos.Close(records.file.handle);
}

[[noreturn]] void StopShortened(const RecordFile& records, const char* where) {
  StopWithError(RuntimeError{kDiskReadError, where, records.file.name, "size",
                             records.file.name + " is shorter than the records already worked on"});
}

void CheckRecordsHeld(Dos& dos, RecordFile& records, uint64_t count, const char* where) {
  if (ByteLength(dos, records, where) < count * records.recordSize) StopShortened(records, where);
}

namespace {

// The look after a write-back at `byteWritten`; see WriteBackByte.
DosStatus CheckStillHeld(Dos& dos, RecordFile& records, uint32_t record, uint64_t byteWritten,
                         bool& cutUnder, const char* where) {
  uint64_t length = 0;
  const DosStatus looked = dos.Length(records.file.handle, length);
  cutUnder = looked.ok() && length < (uint64_t{record} + 1) * records.recordSize;
  if (!cutUnder || length != byteWritten + 1) return looked;
  uint64_t end = byteWritten;  // the last byte before ours that is not zero, plus one
  uint8_t chunk[512];
  while (end > 0) {
    const uint64_t from = end > sizeof chunk ? end - sizeof chunk : 0;
    size_t got = 0;
    if (!dos.Seek(records.file.handle, from).ok() ||
        !dos.Read(records.file.handle, chunk, end - from, got).ok() || got != end - from) {
      break;
    }
    size_t i = got;
    while (i > 0 && chunk[i - 1] == 0) --i;
    if (i > 0) {
      end = from + i;
      break;
    }
    end = from;
  }
  const uint64_t whole = (end + records.recordSize - 1) / records.recordSize;
  const uint64_t cut = whole * records.recordSize < byteWritten ? whole * records.recordSize : byteWritten;
  if (dos.Seek(records.file.handle, cut).ok()) (void)dos.Truncate(records.file.handle);
  StopShortened(records, where);
}

}  // namespace

WriteBack WriteBackByte(Dos& dos, RecordFile& records, uint32_t record, uint32_t offset,
                        const uint8_t* byte, const char* lengthWhere, const char* writeWhere) {
  CheckRecordsHeld(dos, records, uint64_t{record} + 1, lengthWhere);
  WriteWithinRecord(dos, records, record, offset, byte, 1, writeWhere);
  WriteBack written;
  written.looked = CheckStillHeld(dos, records, record, RecordOffset(records, record) + offset,
                                  written.cutUnder, lengthWhere);
  return written;
}

void FinishWriteBack(const WriteBack& written, RecordFile& records, const char* lengthWhere) {
  CheckCall(written.looked, records.file, "size", lengthWhere);
  if (written.cutUnder) StopShortened(records, lengthWhere);
}

}  // namespace wendlo
