// The one way the pass and the undo work on the user file's records: a window of them
// locked, read and worked on in memory, then unlocked; record by record, each locked and
// waited for in turn, where another program holds part of the window; one bit changed
// per record, only while the record holds the user judged, and its line logged at once;
// and before success, the records read back. What differs between the two (the
// judgement, the line, the screen) is the caller's, passed in as a type: no call goes
// through a table, and WENDLO.COM's pass compiles to what it wrote by hand.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "board/record_identity.h"
#include "board/user_file.h"
#include "board/user_record.h"
#include "platform/dos.h"
#include "platform/dos_file.h"
#include "platform/interrupt.h"
#include "platform/record_file.h"

namespace wendlo {

// The operations' names in the runtime error report.
struct WindowPlaces {
  const char* lock;
  const char* read;
  const char* unlock;
};

// What a window's worker gives (a type with these members, called directly):
//   void Hold();     the window's records are locked now: nothing but file work until Release
//   void Release();  they are unlocked again
//   void Wait();     before the wait for a record another program holds
//   void BeforeRead(), AfterRead();  around each read
//   bool Records(UserRecord* records, uint32_t first, uint32_t n);  the records read, from
//                    `first` on: true when it wrote to the file (the position moved)
//   bool Record(UserRecord& record, uint32_t number);  one record read alone: the same

// `count` records from `first` on, locked already when `lock` (or not to be locked),
// read kReadRecords at a time into `window` (the position at `first` when `inPlace`) and
// worked on, then unlocked. True when the worker wrote to the file.
template <class Worker>
bool WorkLockedWindow(Dos& dos, RecordFile& users, uint32_t first, uint32_t count, bool lock, bool inPlace,
                      UserRecord* window, const WindowPlaces& at, Worker& worker) {
  // (A file that turned out not to lock at all is worked on as without SHARE.)
  const bool held = lock && !users.lockless;
  if (held) worker.Hold();
  bool wrote = false;
  for (uint32_t read = 0; read < count; read += kReadRecords) {
    const uint32_t n = std::min(count - read, kReadRecords);
    worker.BeforeRead();
    if (inPlace) {
      ReadDosFile(dos, users.file, window, size_t{n} * users.recordSize, at.read);
    } else {
      ReadRecords(dos, users, first + read, n, window, at.read);
    }
    worker.AfterRead();
    const bool wroteHere = worker.Records(window, first + read, n);
    // A write may have moved the position.
    inPlace = !wroteHere;
    wrote |= wroteHere;
  }
  if (held) {
    UnlockRecords(dos, users, first, count, at.unlock);
    worker.Release();
  }
  return wrote;
}

// One record alone, locked (when `lock`) and waited for if another program holds it,
// read into `window`, worked on and unlocked. True when the worker wrote to the file.
template <class Worker>
bool WorkRecordAlone(Dos& dos, RecordFile& users, uint32_t record, bool lock, UserRecord* window,
                     const WindowPlaces& at, Worker& worker) {
  if (lock && !TryLockRecord(dos, users, record, at.lock)) {
    worker.Wait();
    LockRecord(dos, users, record, at.lock);
  }
  worker.Hold();
  worker.BeforeRead();
  ReadRecords(dos, users, record, 1, window, at.read);
  worker.AfterRead();
  const bool wrote = worker.Record(window[0], record);
  if (lock) UnlockRecord(dos, users, record, at.unlock);
  worker.Release();
  return wrote;
}

// A window of `count` records from `first` on: locked whole when `lock` and no other
// program holds any of it, and worked on as one (WorkLockedWindow); else record by record
// (WorkRecordAlone). True when the worker wrote to the file.
template <class Worker>
bool WorkWindow(Dos& dos, RecordFile& users, uint32_t first, uint32_t count, bool lock, bool inPlace,
                UserRecord* window, const WindowPlaces& at, Worker& worker) {
  if (!lock || TryLockRecords(dos, users, first, count, at.lock)) {
    return WorkLockedWindow(dos, users, first, count, lock, inPlace, window, at, worker);
  }
  bool wrote = false;
  for (uint32_t i = 0; i < count; ++i) wrote |= WorkRecordAlone(dos, users, first + i, lock, window, at, worker);
  return wrote;
}

// One bit of a record: `mask` in the byte at `offset`, set (`set`) or cleared.
struct RecordBit {
  uint32_t record;
  uint32_t offset;
  uint8_t mask;
  bool set;
};

// Changes `bit` while the record holds the user `judged` names (HeldIdentity), the one
// check of whose record it is. A change made (and, when `lineWhenUndone`, one made and
// put back at once) has its line logged right after by `line(outcome)`, true when the
// line was written, so that nothing that can fail stands between the two; a line that
// could not be written takes the change back, and `lost(status)` is told how that went
// and stops. What the store did.
template <class Line, class Lost>
BitChanged ChangeJudgedBit(Dos& dos, RecordFile& users, const UserRecord& judged, const RecordBit& bit,
                           const char* lengthWhere, const char* writeWhere, bool lineWhenUndone, Line line,
                           Lost lost) {
  HeldBytes held[2];
  HeldIdentity(judged, uint64_t{bit.record} * users.recordSize, held);
  const BitChanged outcome =
      ChangeRecordBits(dos, users, bit.record, bit.offset, bit.mask, bit.set, held, lengthWhere, writeWhere);
  const bool logged = outcome == BitChanged::kMade || (lineWhenUndone && outcome == BitChanged::kUndone);
  if (logged && !line(outcome)) {
    BitChanged back = BitChanged::kMade;
    lost(TryChangeRecordBits(dos, users, bit.record, bit.offset, bit.mask, !bit.set, held, back));
  }
  return outcome;
}

// Whether a read-back's block, `block` (in the order of the records, each within `span`
// of the first), ends before `record`: a record not past the block's last, or too far
// past its first to be read with it.
template <class Entry>
bool EndsBlock(const std::vector<Entry>& block, uint32_t record, uint32_t span) {
  return !block.empty() && (record <= block.back().record || record - block.front().record >= span);
}

// The read-back before success: each block's records read into `window` and each looked
// at against the user its line names (HoldsLoggedUser, the same check as the change's)
// and the flag as the change left it. An entry gives record, age, Name() and Stamp().
struct ReadBack {
  RecordList others;     // hold another user now than the one the line names
  RecordList unchanged;  // the user's, the flag not as the change left it

  template <class Entry>
  void Check(Dos& dos, RecordFile& users, std::vector<Entry>& block, UserRecord* window, char flag, bool set,
             const char* where) {
    if (block.empty()) return;
    TakeInterrupt(InterruptPoint::kBetweenRecords);
    const uint32_t first = block.front().record;
    ReadRecords(dos, users, first, block.back().record + 1 - first, window, where);
    for (const Entry& e : block) {
      const UserRecord& record = window[e.record - first];
      if (!HoldsLoggedUser(record, e.Name(), e.age, e.Stamp())) {
        others.Add(e.record);
      } else if (HasArFlag(record, flag) != set) {
        unchanged.Add(e.record);
      }
    }
    block.clear();
  }
};

}  // namespace wendlo
