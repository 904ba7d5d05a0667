// The DOS services on DOS itself, through INT 21h with the real error numbers.
#include "platform/host_dos.h"

#include <string>

#include "hosts/dos/dos_services.h"
#include "platform/interrupt.h"
#include "platform/speed.h"

namespace wendlo {
namespace {

using dos::Call21;
using dos::NearAddress;
using dos::Registers;

constexpr size_t kChunk = 0x8000;  // one DOS read or write moves at most this much here

// DOS's answer is its error number alone.
SPEED_OUT_OF_LINE DosStatus Failed(const Registers& r) { return DosStatus{r.ax()}; }

class HostDos final : public Dos {
 public:
  DosStatus Open(std::string_view name, uint8_t mode, DosHandle& handle) override {
    const std::string path(name);
    Registers r;
    r.eax = 0x3D00u | mode;
    r.edx = NearAddress(path.c_str());
    if (!Call21(r)) return Failed(r);
    handle = r.ax();
    return {};
  }

  // Under SHARE the open mode keeps others from cutting the log while it is open.
  DosStatus OpenAppending(std::string_view name, uint8_t mode, DosHandle& handle) override {
    return Open(name, mode, handle);
  }

  DosStatus CreateNew(std::string_view name, DosHandle& handle) override {
    return CreateWith(0x5B, name, handle);
  }

  DosStatus Read(DosHandle handle, void* buffer, size_t size, size_t& transferred) override {
    return Transfer(0x3F, handle, buffer, size, transferred);
  }

  DosStatus Write(DosHandle handle, const void* buffer, size_t size, size_t& transferred) override {
    return Transfer(0x40, handle, const_cast<void*>(buffer), size, transferred);
  }

  DosStatus Seek(DosHandle handle, uint64_t position) override {
    uint64_t at = 0;
    return Move(handle, 0, position, at);
  }

  DosStatus Tell(DosHandle handle, uint64_t& position) override { return Move(handle, 1, 0, position); }

  // One call: the position stays at the end, where the move to it leaves it. The length
  // is kept for LengthAndSeek and ChangeBits.
  DosStatus Length(DosHandle handle, uint64_t& length) override {
    const DosStatus status = Move(handle, 2, 0, length);
    if (status.ok()) {
      lengthHandle_ = handle;
      length_ = static_cast<uint32_t>(length);
    }
    return status;
  }

  // One move, from the end by the length last looked at, is both the look and the seek
  // when the file is still that long: only then does it land on `position`. Where it
  // lands elsewhere, the length is looked at and the position sought.
  DosStatus LengthAndSeek(DosHandle handle, uint64_t position, uint64_t& length) override {
    uint16_t error = 0;
    const auto to = static_cast<uint32_t>(position);
    uint32_t at = 0;
    if (handle == lengthHandle_ && position <= length_ && MoveBy(error, handle, 2, to - length_, at) && at == to) {
      length = length_;
      return {};
    }
    DosStatus status = Length(handle, length);
    if (status.ok()) status = Seek(handle, position);
    return status;
  }

  DosStatus Truncate(DosHandle handle) override {
    Registers r;
    r.eax = 0x4000;  // a write of nothing cuts the file at its position
    r.ebx = static_cast<uint16_t>(handle);
    r.ecx = 0;
    if (!Call21(r)) return Failed(r);
    return {};
  }

  // DOS has no write that cannot extend a file: the byte, read again, written only where
  // the file reaches. One move, from the end by the length last looked at, is both the
  // look and the seek: it lands on the byte only when the file is still that long. Where
  // it lands elsewhere (the file grew or was cut since), the length is looked at, then
  // the byte sought. A cut between the look and the write is found by the pass's next
  // look. The held bytes are not looked at: the run's open mode keeps every other
  // program's writes out of the file under SHARE.
  DosStatus ChangeBits(DosHandle handle, const BitChange& change, BitChanged& outcome) override {
    uint16_t error = 0;
    const auto to = static_cast<uint32_t>(change.offset);
    uint32_t landed = 0;
    if (handle != lengthHandle_ || change.offset >= length_ || !MoveBy(error, handle, 2, to - length_, landed) ||
        landed != to) {
      const DosStatus status = LookAndSeek(handle, change.offset);
      if (!status.ok()) return status;
    }
    uint8_t byte = 0;
    uint16_t moved = 0;
    if (!MoveBytes(0x3F, handle, &byte, 1, moved)) return DosStatus{moved};
    if (moved != 1) return DosStatus{kDiskReadError, "the file no longer reaches the record"};
    const auto made = static_cast<uint8_t>((change.set ? ~byte : byte) & change.mask);
    outcome = made == 0 ? BitChanged::kAlready : BitChanged::kMade;
    if (made == 0) return {};
    byte = static_cast<uint8_t>(byte ^ made);
    if (!MoveBy(error, handle, 0, to, landed)) return DosStatus{error};  // back to the byte
    if (!MoveBytes(0x40, handle, &byte, 1, moved)) return DosStatus{moved};
    if (moved != 1) return DosStatus{kDiskWriteError, "disk full"};
    return {};
  }

  const char* StoresUnmapped() const override { return nullptr; }

  // Function 68h from DOS 3.3 on. Before it, closing a duplicate of the handle (45h,
  // then 3Eh) writes the file's buffers and its directory entry out as closing does,
  // and the handle stays open.
  DosStatus Commit(DosHandle handle) override {
    Registers r;
    r.ebx = static_cast<uint16_t>(handle);
    if (HasCommit()) {
      r.eax = 0x6800;
      if (!Call21(r)) return Failed(r);
      return {};
    }
    r.eax = 0x4500;
    if (!Call21(r)) return Failed(r);
    Registers close;
    close.eax = 0x3E00;
    close.ebx = r.ax();
    if (!Call21(close)) return Failed(close);
    return {};
  }

  // DOS cannot tell what a name leads to, nor one open file from another (WENDLO.COM
  // has no IdentityOf).
  DosStatus SameFile(DosHandle, std::string_view) override { return {}; }
  bool SameNamedFile(std::string_view, std::string_view) override { return false; }
  bool SameOpenFile(DosHandle, DosHandle) override { return false; }

  DosStatus Close(DosHandle handle) override {
    Registers r;
    r.eax = 0x3E00;
    r.ebx = static_cast<uint16_t>(handle);
    if (!Call21(r)) return Failed(r);
    return {};
  }

  DosStatus Remove(std::string_view name) override {
    const std::string path(name);
    Registers r;
    r.eax = 0x4100;
    r.edx = NearAddress(path.c_str());
    if (!Call21(r)) return Failed(r);
    return {};
  }

  bool LocksUnavailable() const override { return locksUnavailable_; }

  DosStatus Lock(DosHandle handle, uint64_t offset, uint64_t length, int waitMilliseconds) override {
    const uint32_t start = dos::Ticks();
    const uint32_t wait = dos::TicksFor(waitMilliseconds);
    for (;;) {
      Registers r = LockRegisters(0x5C00, handle, offset, length);
      if (Call21(r)) return {};
      // A SHARE that answers its installation check without function 5Ch.
      if (r.ax() == kInvalidFunction) locksUnavailable_ = true;
      if (r.ax() != kLockViolation && r.ax() != kSharingViolation) return Failed(r);
      if (waitMilliseconds == 0) return DosStatus{kLockViolation, "the record is locked by another program"};
      // Asked again once a tick, the time between given to the other programs: on a
      // network drive every lock call goes to the server.
      for (const uint32_t tried = dos::Ticks(); dos::Ticks() == tried && !InterruptPending();) {
        dos::GiveTimeSlice();
        dos::PollBreak();
      }
      dos::PollBreak();
      if (dos::TicksSince(start) >= wait || InterruptPending()) {
        return DosStatus{kLockViolation, "the record stayed locked by another program"};
      }
    }
  }

  DosStatus Unlock(DosHandle handle, uint64_t offset, uint64_t length) override {
    Registers r = LockRegisters(0x5C01, handle, offset, length);
    if (!Call21(r)) return Failed(r);
    return {};
  }

  // The pass asks for the date at every record. The date changes at midnight, when the
  // BIOS tick count (a memory read) wraps: only then, and when a second has passed since
  // the last reading (a date set meanwhile), is DOS asked again (a DOS call is an
  // interrupt, and slow on period hardware). One test covers both: the counts are 32-bit,
  // so across the wrap the difference from the last reading is far more than a second.
  DosDate Date() override {
    if (dos::Ticks() - dateTicks_ >= dos::kTicksPerSecond) DateAgain();
    return date_;
  }

  // DOS's date and time come from the BIOS tick count: at the same count they are the
  // same, and a run's log lines, many to a tick, take one reading between them.
  DosDateTime Now() override {
    if (dos::Ticks() != nowTicks_) NowAgain();
    return now_;
  }

  DesqviewAnswer DesqviewCheck() override {
    Registers r;
    r.eax = 0x2B01;
    r.ecx = 0x4445;  // 'DE'
    r.edx = 0x5153;  // 'SQ'
    dos::DosInterrupt21(r);
    dos::NoteDesqview(r.al() != 0xFF);
    return DesqviewAnswer{r.al(), r.bx()};
  }

  DosVersion Version() override {
    Registers r;
    r.eax = 0x3000;
    dos::DosInterrupt21(r);
    return DosVersion{r.al(), r.ah()};
  }

  uint8_t ShareCheck() override {
    Registers r;
    r.eax = 0x1000;
    DosInterrupt(0x2F, &r);
    return r.al();
  }

 private:
  bool locksUnavailable_ = false;
  // The length the last look found, and the handle it was of (none yet).
  DosHandle lengthHandle_ = -1;
  uint32_t length_ = 0;
  // The last readings and the tick counts they were made at. None yet: for the date, a
  // count half the 32-bit range from any the BIOS gives (at most 1,573,040), so the first
  // difference is more than a second; for the time, above any count.
  DosDate date_;
  uint32_t dateTicks_ = 0x80000000;
  DosDateTime now_;
  uint32_t nowTicks_ = 0xFFFFFFFF;

  // Out of line, so that a reading kept costs the pass's record a compare alone. The count
  // is the one before the reading: a reading across midnight is asked again at once.
  SPEED_OUT_OF_LINE void DateAgain() {
    const uint32_t ticks = dos::Ticks();
    date_ = ReadDate();
    dateTicks_ = ticks;
  }

  // Out of line, as DateAgain.
  SPEED_OUT_OF_LINE void NowAgain() {
    const uint32_t ticks = dos::Ticks();
    // The date again after the time: a time read across midnight goes with the new day.
    now_.date = ReadDate();
    now_.time = Time();
    const DosDate after = ReadDate();
    if (!(after == now_.date)) {
      now_.date = after;
      now_.time = Time();
    }
    date_ = now_.date;
    dateTicks_ = ticks;
    nowTicks_ = ticks;
  }

  SPEED_OUT_OF_LINE DosDate ReadDate() {
    Registers r;
    r.eax = 0x2A00;
    dos::DosInterrupt21(r);
    return DosDate{r.cx(), static_cast<uint16_t>(r.dx() >> 8), static_cast<uint16_t>(r.dx() & 0xFF)};
  }

  SPEED_OUT_OF_LINE DosTime Time() {
    Registers r;
    r.eax = 0x2C00;
    dos::DosInterrupt21(r);
    return DosTime{static_cast<uint16_t>(r.cx() >> 8), static_cast<uint16_t>(r.cx() & 0xFF),
                   static_cast<uint16_t>(r.dx() >> 8)};
  }

  // ChangeBits' way where the move from the end did not land on the byte: the length
  // looked at, then the byte sought, if the file still reaches it.
  SPEED_OUT_OF_LINE DosStatus LookAndSeek(DosHandle handle, uint64_t offset) {
    uint64_t at = 0;
    DosStatus status = Length(handle, at);
    if (status.ok() && at <= offset) status = DosStatus{kDiskReadError, "the file no longer reaches the record"};
    if (status.ok()) status = Seek(handle, offset);
    return status;
  }

  bool HasCommit() {
    const DosVersion v = Version();
    return v.major > 3 || (v.major == 3 && v.minor >= 30);
  }

  DosStatus CreateWith(uint8_t function, std::string_view name, DosHandle& handle) {
    const std::string path(name);
    Registers r;
    r.eax = static_cast<uint32_t>(function) << 8;
    r.ecx = 0;  // normal attributes
    r.edx = NearAddress(path.c_str());
    if (!Call21(r)) return Failed(r);
    handle = r.ax();
    return {};
  }

  DosStatus Transfer(uint8_t function, DosHandle handle, void* buffer, size_t size,
                     size_t& transferred) {
    transferred = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint16_t moved = 0;
    if (size - 1 < kChunk) {  // one call: every read and write of the pass
      if (!MoveBytes(function, handle, bytes, static_cast<uint16_t>(size), moved)) return DosStatus{moved};
      transferred = moved;
      return {};
    }
    while (transferred < size) {
      const size_t part = size - transferred < kChunk ? size - transferred : kChunk;
      if (!MoveBytes(function, handle, bytes + transferred, static_cast<uint16_t>(part), moved)) {
        return DosStatus{moved};
      }
      transferred += moved;
      if (moved < part) break;  // the end of the file, or a full disk
    }
    return {};
  }

  // One read (3Fh) or write (40h) of `size` bytes: false, with DOS's error in `moved`,
  // when it was refused; otherwise `moved` is how many bytes went.
  SPEED_INLINE static bool MoveBytes(uint8_t function, DosHandle handle, void* bytes,
                                               uint16_t size, uint16_t& moved) {
    auto ax = static_cast<uint16_t>(function << 8);
    uint16_t dx = NearAddress(bytes);
    const bool done = Call21(ax, static_cast<uint16_t>(handle), size, dx);
    moved = ax;
    return done;
  }

  // A move of the file's position, in DOS's 32 bits: false, with DOS's error in `error`,
  // when it was refused. Inline: a grant makes one, and a window.
  SPEED_INLINE static bool MoveBy(uint16_t& error, DosHandle handle, uint8_t from,
                                            uint32_t offset, uint32_t& position) {
    auto ax = static_cast<uint16_t>(0x4200u | from);
    auto dx = static_cast<uint16_t>(offset & 0xFFFF);
    if (!Call21(ax, static_cast<uint16_t>(handle), static_cast<uint16_t>(offset >> 16), dx)) {
      error = ax;
      return false;
    }
    position = static_cast<uint32_t>(dx) << 16 | ax;
    return true;
  }

  DosStatus Move(DosHandle handle, uint8_t from, uint64_t offset, uint64_t& position) {
    uint16_t error = 0;
    uint32_t at = 0;
    if (!MoveBy(error, handle, from, static_cast<uint32_t>(offset), at)) return DosStatus{error};
    position = at;
    return {};
  }

  static Registers LockRegisters(uint16_t ax, DosHandle handle, uint64_t offset, uint64_t length) {
    Registers r;
    r.eax = ax;
    r.ebx = static_cast<uint16_t>(handle);
    r.ecx = static_cast<uint16_t>(offset >> 16);
    r.edx = static_cast<uint16_t>(offset & 0xFFFF);
    r.esi = static_cast<uint16_t>(length >> 16);
    r.edi = static_cast<uint16_t>(length & 0xFFFF);
    return r;
  }
};

}  // namespace

std::unique_ptr<Dos> MakeHostDos() { return std::make_unique<HostDos>(); }

}  // namespace wendlo
