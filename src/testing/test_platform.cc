/*
 * Backs the platform's file, clock and terminal calls with memory, so that a test can script what
 * happens and inspect it afterwards. An open resolves a name through the links and yields a handle
 * that keeps the resolved name, a position and the file's identity; reads and writes then find
 * their bytes through that identity, so a handle outlives the name being given to another file.
 * Calls that alter a file's bytes append to one list of changes, stamped with the number of the
 * current operation. The terminal half records what would have been shown, and consults the file
 * half for record locks held at the moment of output.
 */
#include "testing/test_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/record_file.h"
#include "platform/stop.h"

namespace wendlo {

// With a clock set, the number is copied from it and not advanced here, so changes carry the
// wrapper's numbering. Callers tick before they check the handle, so a call refused for a bad
// handle still uses up a number when this fake counts for itself.
long TestDos::Tick() { return operation = clock != nullptr ? *clock : operation + 1; }

TestDos::File& TestDos::FileOf(const Handle& h) {
  // A name alone is not enough: after Replace or Link it may lead to a different file. Only a
  // matching identity proves that the handle's file still has its name; otherwise the file is
  // looked up among the unnamed ones.
  const auto it = files.find(h.name);
  if (it != files.end() && it->second.identity == h.identity) return it->second;
  return unnamed[h.identity];
}

void TestDos::Replace(const std::string& name, std::vector<uint8_t> bytes) {
  links.erase(name);
  const auto it = files.find(name);
  // The old file must be moved out before the name is assigned again, or the handles open on it
  // would lose their bytes. The new File draws a fresh identity, which is what makes FileOf tell
  // the two apart.
  if (it != files.end()) unnamed[it->second.identity] = std::move(it->second);
  files[name] = File{std::move(bytes)};
}

void TestDos::Link(const std::string& name, const std::string& target) {
  const auto it = files.find(name);
  if (it != files.end()) {
    unnamed[it->second.identity] = std::move(it->second);
    files.erase(it);
  }
  links[name] = target;
}

std::string TestDos::Resolve(std::string_view name) const {
  std::string key(name);
  // The bound ends a chain of links that runs in a circle. A name that is no link comes back
  // unchanged, whether or not a file exists under it.
  for (int hops = 0; hops < 8; ++hops) {
    const auto link = links.find(key);
    if (link == links.end()) break;
    key = link->second;
  }
  return key;
}

TestDos::Handle* TestDos::Find(DosHandle handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

DosStatus TestDos::OpenWith(std::string_view name, uint8_t mode, DosHandle& handle, bool append) {
  const std::string key = Resolve(name);
  Tick();
  auto it = files.find(key);
  if (it == files.end()) return DosStatus{kFileNotFound, "no such file"};
  // The low three bits of the mode are the access wanted, 0 being read only. So a read-only file
  // still opens for reading, and Write checks the flag again for itself.
  if (it->second.readOnly && (mode & 0x07) != 0) return DosStatus{kAccessDenied, "read-only"};
  handle = next_++;
  handles_[handle] = Handle{key, 0, it->second.identity, append};
  return {};
}

DosStatus TestDos::Open(std::string_view name, uint8_t mode, DosHandle& handle) {
  return OpenWith(name, mode, handle, false);
}

DosStatus TestDos::OpenAppending(std::string_view name, uint8_t mode, DosHandle& handle) {
  return OpenWith(name, mode, handle, true);
}

DosStatus TestDos::Remove(std::string_view name) {
  const std::string key(name);
  Tick();
  // A link is removed itself and its target stays, so the name is deliberately not resolved here.
  if (links.erase(key) != 0) return {};
  if (files.erase(key) == 0) return DosStatus{kFileNotFound, "no such file"};
  return {};
}

DosStatus TestDos::CreateNew(std::string_view name, DosHandle& handle) {
  const std::string key(name);
  Tick();
  // Links are not followed: a name taken by a link counts as existing even when its target has no
  // file.
  if (files.count(key) != 0 || links.count(key) != 0) return DosStatus{kFileExists, "file exists"};
  files[key];
  changes.push_back({operation, key, 0, {}, false, true});
  handle = next_++;
  handles_[handle] = Handle{key, 0, files[key].identity};
  return {};
}

DosStatus TestDos::Read(DosHandle handle, void* buffer, size_t size, size_t& transferred) {
  transferred = 0;
  Handle* h = Find(handle);
  Tick();
  if (h == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
  const auto& bytes = FileOf(*h).bytes;
  // A position at or past the end is no error: the call succeeds with 0 bytes moved. At position 8
  // of a 10-byte file, a request for 4 bytes moves 2.
  if (h->position < bytes.size()) {
    transferred = std::min<size_t>(size, bytes.size() - h->position);
  }
  if (transferred > 0) std::memcpy(buffer, bytes.data() + h->position, transferred);
  h->position += transferred;
  return {};
}

DosStatus TestDos::Write(DosHandle handle, const void* buffer, size_t size,
                         size_t& transferred) {
  transferred = 0;
  Handle* h = Find(handle);
  Tick();
  if (h == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
  File& file = FileOf(*h);
  if (file.readOnly) return DosStatus{kAccessDenied, "read-only"};
  // Set at every write, not once at the open, so that bytes added through another handle meanwhile
  // are not overwritten. It must come before the change is recorded, which notes the position.
  if (h->append) h->position = file.bytes.size();
  transferred = size;
  const auto* from = static_cast<const uint8_t*>(buffer);
  changes.push_back({operation, h->name, h->position, {from, from + transferred}});
  // A write beyond the end fills the gap with zeros: 3 bytes at position 12 of a 10-byte file make
  // it 15 long, with bytes 10 and 11 zero.
  if (file.bytes.size() < h->position + transferred) file.bytes.resize(h->position + transferred);
  if (transferred > 0) std::memcpy(file.bytes.data() + h->position, buffer, transferred);
  h->position += transferred;
  return {};
}

DosStatus TestDos::Seek(DosHandle handle, uint64_t position) {
  Handle* h = Find(handle);
  Tick();
  if (h == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
  h->position = position;
  return {};
}

DosStatus TestDos::Tell(DosHandle handle, uint64_t& position) {
  Handle* h = Find(handle);
  Tick();
  if (h == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
  position = h->position;
  return {};
}

DosStatus TestDos::Length(DosHandle handle, uint64_t& length) {
  Handle* h = Find(handle);
  Tick();
  if (h == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
  length = FileOf(*h).bytes.size();
  // As on DOS: nothing may count on the position after a look at the length.
  h->position = length;
  return {};
}

DosStatus TestDos::Truncate(DosHandle handle) {
  Handle* h = Find(handle);
  Tick();
  if (h == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
  changes.push_back({operation, h->name, h->position, {}, true});
  FileOf(*h).bytes.resize(h->position);
  return {};
}

DosStatus TestDos::ChangeBits(DosHandle handle, const BitChange& change, BitChanged& outcome) {
  Handle* h = Find(handle);
  Tick();
  if (h == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
  if (FileOf(*h).readOnly) return DosStatus{kAccessDenied, "read-only"};
  if (beforeChange) beforeChange(h->name);
  // Reads the file afresh at each call, because the hooks may change, cut or grow it between the
  // checks.
  const auto holds = [&] {
    const std::vector<uint8_t>& bytes = FileOf(*h).bytes;
    for (const HeldBytes& held : change.held) {
      for (uint32_t i = 0; i < held.size; ++i) {
        const uint64_t at = held.offset + i;
        if ((at < bytes.size() ? bytes[at] : 0) != held.bytes[i]) return false;
      }
    }
    return true;
  };
  const uint64_t offset = change.offset;
  const uint64_t size = FileOf(*h).bytes.size();
  if (offset >= size) {
    // With a size of 5000 the last byte, 4999, lies in page 1, so offset 8191 is still in the last
    // page while 8192 is in page 2 and faults. The test for a size above 0 keeps size - 1 from
    // wrapping.
    const bool inLastPage = size > 0 && offset / kPage == (size - 1) / kPage;
    if (!inLastPage) return DosStatus{kDiskReadError, "the file no longer reaches the byte"};
    outcome = holds() ? BitChanged::kMade : BitChanged::kNotHeld;
    return {};
  }
  if (!holds()) {
    outcome = BitChanged::kNotHeld;
    return {};
  }
  const uint8_t old = FileOf(*h).bytes[offset];
  // Only the bits that really flip. With old 05h and mask 06h, setting gives 02h and the byte
  // becomes 07h; clearing gives 04h and the byte becomes 01h.
  const auto made = static_cast<uint8_t>((change.set ? ~old : old) & change.mask);
  if (made == 0) {
    outcome = BitChanged::kAlready;
    return {};
  }
  FileOf(*h).bytes[offset] = static_cast<uint8_t>(old ^ made);
  changes.push_back({operation, h->name, offset, {static_cast<uint8_t>(old ^ made)}});
  if (afterChange) afterChange(h->name);
  outcome = BitChanged::kMade;
  // The second check catches held bytes that changed while the bit was being made. The size is
  // tested too, since the hook may have cut the file below the byte.
  if (!holds() && offset < FileOf(*h).bytes.size()) {
    uint8_t& now = FileOf(*h).bytes[offset];
    // Takes back only the bits this call flipped, in the byte as it stands now; restoring the old
    // value would wipe out bits that another program changed in between.
    now = change.set ? static_cast<uint8_t>(now & ~made) : static_cast<uint8_t>(now | made);
    changes.push_back({operation, h->name, offset, {now}});
    outcome = BitChanged::kUndone;
  }
  return {};
}

DosStatus TestDos::Commit(DosHandle handle) {
  Handle* h = Find(handle);
  Tick();
  if (h == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
  committed[h->name] = FileOf(*h).bytes.size();
  return {};
}

DosStatus TestDos::StartWriteback(DosHandle handle, uint64_t offset, uint64_t length) {
  Handle* h = Find(handle);
  if (h == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
  Writeback w{h->name, offset, length, {}};
  // Commit figures are kept by name, and a file never committed is given as 0. This call does not
  // tick, so it takes no operation number.
  for (const auto& [name, file] : files) {
    if (name != h->name) w.others[name] = {file.bytes.size(), committed.count(name) ? committed[name] : 0};
  }
  writebacks.push_back(std::move(w));
  return {};
}

DosStatus TestDos::SameFile(DosHandle handle, std::string_view name) {
  Handle* h = Find(handle);
  const std::string key = Resolve(name);
  Tick();
  if (h == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
  const auto it = files.find(key);
  if (it == files.end()) return DosStatus{kFileNotFound, "the name is gone"};
  // Identity decides, not the name: a link to the same file passes, while a name given a new file
  // by Replace fails even though its spelling is unchanged.
  if (it->second.identity != h->identity) return DosStatus{kFileNotFound, "the name leads to another file"};
  return {};
}

bool TestDos::SameNamedFile(std::string_view first, std::string_view second) {
  const auto a = files.find(Resolve(first)), b = files.find(Resolve(second));
  return a != files.end() && b != files.end() && a->second.identity == b->second.identity;
}

bool TestDos::SameOpenFile(DosHandle first, DosHandle second) {
  const Handle* a = Find(first);
  const Handle* b = Find(second);
  return a != nullptr && b != nullptr && a->identity == b->identity;
}

FileIdentity TestDos::IdentityOf(DosHandle handle) {
  const Handle* h = Find(handle);
  if (h == nullptr) return {};
  return FileIdentity{0, static_cast<uint64_t>(h->identity), true};
}

DosStatus TestDos::ListNames(std::string_view directory, std::vector<std::string>& names) {
  // Names are paths as given; "." holds those without a slash.
  const std::string prefix = directory == "." ? std::string() : std::string(directory) + "/";
  for (const auto& [name, file] : files) {
    // Only direct entries are listed: under "a", the name "a/b" gives "b", while "a/b/c" leaves
    // "b/c" and is passed over.
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
  }
  for (const auto& [name, to] : links) {
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
  }
  return {};
}

DosStatus TestDos::Close(DosHandle handle) {
  Handle* h = Find(handle);
  Tick();
  if (h == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
  std::erase_if(locks_, [&](const Held& held) { return held.handle == handle; });
  handles_.erase(handle);
  return {};
}

DosStatus TestDos::Lock(DosHandle handle, uint64_t offset, uint64_t length, int) {
  Handle* h = Find(handle);
  const std::string name = h ? h->name : std::string("?");
  Tick();
  if (h == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
  // The flag set here is never cleared again, so LocksUnavailable goes on answering true even if
  // the test later allows locks.
  if (cannotLock) {
    locksUnavailable_ = true;
    return DosStatus{kInvalidFunction, "no lock manager"};
  }
  for (const auto& r : lockedElsewhere) {
    // Ranges are half open: one at 10 of length 5 covers 10 to 14, so a lock at 14 collides and
    // one at 15 does not. Only other programs' ranges are compared, not this program's own locks,
    // and a collision fails at once without using the wait time.
    if (r.name == name && r.offset < offset + length && offset < r.offset + r.length) {
      return DosStatus{kLockViolation, "locked by another program"};
    }
  }
  locks_.push_back(Held{handle, Range{name, offset, length}});
  return {};
}

DosStatus TestDos::Unlock(DosHandle handle, uint64_t offset, uint64_t length) {
  Tick();
  for (auto it = locks_.begin(); it != locks_.end(); ++it) {
    // The range must match a lock exactly, and through the same handle; part of a locked range
    // cannot be released. Of identical locks, one goes per call.
    if (it->handle == handle && it->range.offset == offset && it->range.length == length) {
      locks_.erase(it);
      return {};
    }
  }
  return DosStatus{kLockViolation, "not locked"};
}

DosDate TestDos::Date() {
  if (dateSource) return dateSource();
  // The turn is clamped to the last entry, which then repeats. The list must hold at least one
  // entry, because size() - 1 is unsigned.
  const DosDate d = dates[std::min(dateTurn_, dates.size() - 1)];
  ++dateTurn_;
  return d;
}

DosDateTime TestDos::Now() {
  const DosTime t = times[std::min(timeTurn_, times.size() - 1)];
  ++timeTurn_;
  // Goes through Date, so a reading uses up a turn of the dates as well, or asks `dateSource` when
  // that is set.
  return DosDateTime{Date(), t};
}

size_t TestDos::recordLocksHeld() const {
  return static_cast<size_t>(
      std::count_if(locks_.begin(), locks_.end(), [](const Held& held) { return held.range.offset < kExclusionByte; }));
}

void TestTerminal::Output() {
  // Counted before the interrupt point, so the output is noted whatever the interrupt leads to.
  if (dos != nullptr && dos->recordLocksHeld() > 0) ++outputUnderLock;
  TakeInterrupt(InterruptPoint::kTerminalWrite);
}

void TestTerminal::Finish(const Console&) {
  // Does not go through Output: the lock is counted, but the last screen is no interrupt point.
  events.push_back("finish");
  if (dos != nullptr && dos->recordLocksHeld() > 0) ++outputUnderLock;
  if (broken) {
    StopWithError(RuntimeError{kWriteFault, "Console.Finish", "standard output", "write", "injected failure"});
  }
}

void TestTerminal::Flush(const Console&) {
  events.push_back("flush");
  Output();
}

void TestTerminal::Changed(const Console&) {
  // A held change does not count towards `failAtChange` either.
  if (held) return;  // nothing is written meanwhile
  Output();
  // With 3, two changes pass and the third breaks the terminal. The countdown then rests at 0
  // while `broken` stays set, so later changes fail too.
  if (failAtChange > 0 && --failAtChange == 0) broken = true;
  if (broken) {
    StopWithError(RuntimeError{kWriteFault, "Console.Write", "standard output", "write",
                               "injected failure"});
  }
}

void TestTerminal::BeforeClear(const Console& console) {
  Output();
  // Blank screens are skipped in both lists, which keeps the same index in `screens` and `cleared`
  // on the same screen.
  if (ScreenIsBlank(console)) return;
  screens.push_back(ScreenText(console));
  cleared.push_back(console);
}

void TestTerminal::Bell(const Console&) {
  ++bells;
  events.push_back("bell");
}

void TestTerminal::Pause(const Console&, int milliseconds) {
  Output();
  pauses.push_back(milliseconds);
  events.push_back("pause " + std::to_string(milliseconds));
}

}  // namespace wendlo
