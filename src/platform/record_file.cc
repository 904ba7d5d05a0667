/*
 * Turns record numbers into byte offsets and carries out the reads, locks, length checks and
 * single-bit changes on a file of equal-sized records. BindRecordFile comes first, since it resets
 * the whole structure; then the file is opened, and the other calls work on its handle. Locking
 * keeps its state in RecordFile: a lock gained notes its range in heldFirst and heldCount, an
 * unlock zeroes the count, and ReleaseRecordFile lets go of what is still noted when a run stops.
 * Once a lock call answers kInvalidFunction, lockless is set and later lock and unlock calls
 * return at once.
 */
#include "platform/record_file.h"

#include "platform/interrupt.h"
#include "platform/number_text.h"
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
  // Widened before the multiplication, so that large files do not wrap: record 50,000,000 of 100
  // bytes starts at 5,000,000,000, which 32 bits cannot hold.
  return uint64_t{record} * records.recordSize;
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
  // One range is remembered, not a list, so a caller holds one range at a time: a second lock
  // would replace the note that ReleaseRecordFile unlocks by.
  records.heldFirst = first;
  records.heldCount = count;
  return true;
}

}  // namespace

uint64_t ByteLength(Dos& dos, RecordFile& records, const char* where) {
  uint64_t length = 0;
  CheckCall(dos.Length(records.file.handle, length), records.file, "size", where);
  return length;
}

uint64_t ByteLengthAt(Dos& dos, RecordFile& records, uint32_t record, const char* where) {
  uint64_t length = 0;
  // Length and seek are one call, so a ReadRecord can follow without a SeekRecord between them.
  CheckCall(dos.LengthAndSeek(records.file.handle, RecordOffset(records, record), length), records.file,
            "size", where);
  return length;
}

void ReadRecords(Dos& dos, RecordFile& records, uint32_t first, uint32_t count, void* buffer,
                 const char* where) {
  SeekRecord(dos, records, first, where);
  ReadDosFile(dos, records.file, buffer, size_t{count} * records.recordSize, where);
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
  // Zeroed before the call, because a failed unlock raises a stop and does not come back here;
  // ReleaseRecordFile then finds no range and goes on to the close. The count goes to zero
  // whatever range is passed, so pass the range that was locked.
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
  // Reads at the current position, which a SeekRecord, ByteLengthAt or earlier read must have set.
  ReadDosFile(dos, records.file, buffer, records.recordSize, where);
}

void SeekRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where) {
  SeekDosFile(dos, records.file, RecordOffset(records, record), where);
}

uint32_t RecordPosition(Dos& dos, RecordFile& records, const char* where) {
  // A position inside a record rounds down: byte 250 with records of 100 bytes gives 2. The record
  // size must not be zero, so the file has to be bound first.
  return static_cast<uint32_t>(BytePosition(dos, records, where) / records.recordSize);
}

void LockRecord(Dos& dos, RecordFile& records, uint32_t record, const char* where) {
  if (records.lockless) return;
  const DosStatus status = dos.Lock(records.file.handle, RecordOffset(records, record),
                                    records.recordSize, kLockWaitMilliseconds);
  // Only a violation leaves `locked` false; Locked raises other failures itself. A lock gained is
  // noted here, before TakeInterrupt can raise a stop, so that ReleaseRecordFile knows of it.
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
  // The state is cleared before the close, so a second call during the same ending returns at the
  // isOpen test.
  records.heldCount = 0;
  records.file.isOpen = false;
  (void)dos.Close(records.file.handle);
}

#if !defined(WENDLO_SMALL_MEMORY)
void HoldExclusion(Dos& dos, DosFile& file, const char* where) {
  if (!dos.Open(file.name, kOpenReadWriteDenyNone, file.handle).ok()) return;
  file.isOpen = true;
  const DosStatus locked = dos.Lock(file.handle, kExclusionByte, 1, 0);
  if (locked.ok()) return;
  // The handle is given back before either stop below is raised, since neither returns here. When
  // the system cannot lock, the caller goes on with `file` closed.
  ReleaseExclusion(dos, file);
  if (locked.error == kInvalidFunction) return;
  if (locked.error == kLockViolation) {
    StopWithError(RuntimeError{kSharingViolation, where, file.name, "lock", kExclusionHeld});
  }
  FailedCall(locked, file, "lock", where);
}

void ReleaseExclusion(Dos& dos, DosFile& file) {
  if (!file.isOpen) return;
  file.isOpen = false;
  (void)dos.Close(file.handle);
}
#endif

void RecordList::Add(uint32_t record) {
  constexpr uint32_t kNamed = 10;
  // Counting goes on after the text has stopped: records 1 to 12 leave "1, 2, 3, 4, 5, 6, 7, 8, 9,
  // ..." with a count of 12.
  if (++count > kNamed) return;
  if (count > 1) numbers += ", ";
  if (count == kNamed) {
    numbers += "...";
  } else {
    AppendNumber(numbers, record);
  }
}

void RecordList::AddTo(std::string& report, const std::string& file, const char* by, const char* one,
                       const char* many) const {
  if (count == 0) return;
  // Only the list that opens an empty report names the file and `by`, so lists sharing a report
  // must agree on both.
  report += report.empty() ? file + " changed under the " + by + ": record" : std::string("; record");
  if (count > 1) report += 's';
  report += ' ';
  report += numbers;
  report += ' ';
  report += count > 1 ? many : one;
  if (count > 1) {
    report += " (";
    AppendNumber(report, count);
    report += " records)";
  }
}

[[noreturn]] void StopShortened(const RecordFile& records, const char* where) {
  StopWithError(RuntimeError{kDiskReadError, where, records.file.name, "size",
                             records.file.name + " is shorter than it was earlier in the run"});
}

uint64_t CheckNotShorter(Dos& dos, RecordFile& records, uint64_t longest, const char* where) {
  const uint64_t length = ByteLength(dos, records, where);
  // Growth is accepted: with `longest` 5000, a length of 5100 is returned for the caller to keep
  // as its new longest, and 4900 stops the run.
  if (length < longest) StopShortened(records, where);
  return length;
}

DosStatus TryChangeRecordBits(Dos& dos, RecordFile& records, uint32_t record, uint32_t offset, uint8_t mask,
                              bool set, const HeldBytes (&held)[2], BitChanged& outcome) {
  BitChange change;
  change.offset = RecordOffset(records, record) + offset;
  change.mask = mask;
  change.set = set;
#if defined(WENDLO_SMALL_MEMORY)
  (void)held;  // WENDLO.COM's host never looks at them
#else
  change.held[0] = held[0];
  change.held[1] = held[1];
#endif
  // Given a value before the call, so kMade means something only when the returned status is good.
  outcome = BitChanged::kMade;
  return dos.ChangeBits(records.file.handle, change, outcome);
}

BitChanged ChangeRecordBits(Dos& dos, RecordFile& records, uint32_t record, uint32_t offset, uint8_t mask,
                            bool set, const HeldBytes (&held)[2], const char* lengthWhere, const char* writeWhere) {
  BitChanged outcome = BitChanged::kMade;
  const DosStatus changed = TryChangeRecordBits(dos, records, record, offset, mask, set, held, outcome);
  // Tested ahead of CheckCall, which would report the lost record as a failed write at
  // `writeWhere`.
  if (changed.error == kDiskReadError) StopShortened(records, lengthWhere);
  CheckCall(changed, records.file, "write", writeWhere);
  return outcome;
}

}  // namespace wendlo
