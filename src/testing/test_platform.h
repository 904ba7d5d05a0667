// The test implementation of the platform: files in memory with injected failures, a
// scripted clock and environment, pauses and bells recorded, the screen kept readable.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/terminal.h"

namespace wendlo {

class TestDos : public Dos {
 public:
  struct File {
    std::vector<uint8_t> bytes;
    bool readOnly = false;
    long identity = NextIdentity();  // which file a name leads to; a new file, a new one
  };
  static long NextIdentity() {
    static long next = 0;
    return ++next;
  }

  std::map<std::string, File> files;
  // Dates and times to answer in turn; the last one repeats.
  std::vector<DosDate> dates{{2024, 3, 15}};
  std::vector<DosTime> times{{12, 0, 0}};
  // When set, answers the date instead of `dates`.
  std::function<DosDate()> dateSource;
  // What the environment checks answer.
  DesqviewAnswer desqview;          // AL FFh: no DESQview
  DosVersion version{5, 0};
  uint8_t shareAl = 0xFF;           // SHARE installed
  // Byte ranges other programs hold locked: a lock on them fails with error 33.
  struct Range {
    std::string name;
    uint64_t offset, length;
  };
  std::vector<Range> lockedElsewhere;
  // A file system without a lock manager: every lock call answers error 1.
  bool cannotLock = false;
  // The number a change is recorded under: the count of file operations of the one that
  // wraps this fake (FaultyDos), when set; this fake's own count otherwise.
  const long* clock = nullptr;
  // Every change made to a file, in order: bytes written at a position, or a cut.
  struct Change {
    long operation;
    std::string name;
    uint64_t position;
    std::vector<uint8_t> bytes;
    bool truncate = false;
    bool create = false;  // the file was made (empty)
  };
  std::vector<Change> changes;

  // Files that no name leads to any more, by identity: what a handle opened before a
  // name was given to another file still reads and writes.
  std::map<long, File> unnamed;

  // Names that lead to another name's file (a link, symbolic or hard alike): name, target.
  std::map<std::string, std::string> links;

  std::vector<uint8_t>& Bytes(const std::string& name) { return files[name].bytes; }
  // Puts a new file under `name`, as an editor's save or a copy over it does; handles
  // open on the old one go on with it, unnamed.
  void Replace(const std::string& name, std::vector<uint8_t> bytes);
  // Makes `name` lead to the file `target` names, as `ln -sf` or `ln -f` does; handles
  // open on the file `name` had go on with it, unnamed.
  void Link(const std::string& name, const std::string& target);
  bool Exists(const std::string& name) const { return files.count(name) != 0; }

  DosStatus Open(std::string_view name, uint8_t mode, DosHandle& handle) override;
  DosStatus OpenAppending(std::string_view name, uint8_t mode, DosHandle& handle) override;
  DosStatus CreateNew(std::string_view name, DosHandle& handle) override;
  DosStatus Read(DosHandle handle, void* buffer, size_t size, size_t& transferred) override;
  DosStatus Write(DosHandle handle, const void* buffer, size_t size,
                  size_t& transferred) override;
  DosStatus Seek(DosHandle handle, uint64_t position) override;
  DosStatus Tell(DosHandle handle, uint64_t& position) override;
  DosStatus Length(DosHandle handle, uint64_t& length) override;
  DosStatus Truncate(DosHandle handle) override;
  // As through a mapping of the file in pages of kPage bytes: a byte in a page wholly
  // past the end faults (error 100); a byte past the end within the last page is stored
  // in memory only and never reaches the file, and the answer is done.
  static constexpr uint64_t kPage = 4096;
  // The held bytes are compared as the file holds them, a byte past the end as zero.
  DosStatus ChangeBits(DosHandle handle, const BitChange& change, BitChanged& outcome) override;
  // Called with the file's name in the instant before a change of bits looks at the held
  // bytes, and in the instant after it changed the byte: another program's copy landing
  // there.
  std::function<void(const std::string&)> beforeChange, afterChange;
  const char* StoresUnmapped() const override { return nullptr; }
  DosStatus Commit(DosHandle handle) override;
  // Each file's length at its last commit, and each writeback asked for, in order, with
  // the lengths the other files had and had committed then.
  std::map<std::string, uint64_t> committed;
  struct Writeback {
    std::string name;
    uint64_t offset, length;
    std::map<std::string, std::pair<uint64_t, uint64_t>> others;  // length now, at its commit
  };
  std::vector<Writeback> writebacks;
  DosStatus StartWriteback(DosHandle handle, uint64_t offset, uint64_t length) override;
  DosStatus SameFile(DosHandle handle, std::string_view name) override;
  // Names whose files share an identity are links to one file (set `identity` to link).
  bool SameNamedFile(std::string_view first, std::string_view second) override;
  bool SameOpenFile(DosHandle first, DosHandle second) override;
  FileIdentity IdentityOf(DosHandle handle) override;
  DosStatus ListNames(std::string_view directory, std::vector<std::string>& names) override;
  DosStatus Close(DosHandle handle) override;
  DosStatus Remove(std::string_view name) override;
  bool LocksUnavailable() const override { return locksUnavailable_; }
  DosStatus Lock(DosHandle handle, uint64_t offset, uint64_t length, int waitMilliseconds) override;
  DosStatus Unlock(DosHandle handle, uint64_t offset, uint64_t length) override;
  DesqviewAnswer DesqviewCheck() override { return desqview; }
  DosVersion Version() override { return version; }
  uint8_t ShareCheck() override { return shareAl; }
  // Ranges this program holds locked now; of them the records' (below the byte a run
  // holds from its start to its end, kExclusionByte).
  size_t locksHeld() const { return locks_.size(); }
  size_t recordLocksHeld() const;
  DosDate Date() override;
  // The next of `dates` and the next of `times`, together.
  DosDateTime Now() override;

  size_t openHandles() const { return handles_.size(); }

 private:
  struct Handle {
    std::string name;
    uint64_t position = 0;
    long identity = 0;
    bool append = false;
  };
  // Counts a file operation; its number.
  long Tick();
  long operation = 0;
  Handle* Find(DosHandle handle);
  // The name whose file `name` leads to: itself, or a link's target.
  std::string Resolve(std::string_view name) const;
  File& FileOf(const Handle& h);
  DosStatus OpenWith(std::string_view name, uint8_t mode, DosHandle& handle, bool append);

  std::map<DosHandle, Handle> handles_;
  // Each lock with the handle it was taken through: closing that handle lets it go.
  struct Held {
    DosHandle handle;
    Range range;
  };
  std::vector<Held> locks_;
  DosHandle next_ = 5;
  bool locksUnavailable_ = false;
  size_t dateTurn_ = 0, timeTurn_ = 0;
};

class TestTerminal : public Terminal {
 public:
  std::vector<int> pauses;
  int bells = 0;
  // Each screen as it stood just before it was cleared, when not blank: as text, and
  // whole, cells and cursor.
  std::vector<std::string> screens;
  std::vector<Console> cleared;
  // Bells and pauses in order: "bell", "pause 500".
  std::vector<std::string> events;

  // When positive, the change that many calls on fails, and every one after it and the
  // last screen (Finish), as a broken terminal would.
  long failAtChange = 0;
  bool broken = false;

  // When set, output that would reach a real terminal while this program holds a record
  // lock is counted: a stopped terminal would then keep the record locked.
  const TestDos* dos = nullptr;
  long outputUnderLock = 0;
  bool held = false;

  // Every call that may write to a real terminal is an interrupt point here
  // (InterruptPoint::kTerminalWrite), as a blocked or failing write is on a host.
  void Changed(const Console&) override;
  void BeforeClear(const Console& console) override;
  void Bell(const Console&) override;
  void Pause(const Console&, int milliseconds) override;
  // Finishing writes the last screen: it counts as output.
  void Finish(const Console&) override;
  void Suspend(const Console&) override { events.push_back("suspend"); }
  void Resume(const Console&) override { events.push_back("resume"); }
  void Flush(const Console&) override;
  // Every change is shown when output is not held, unless `frameDue` says otherwise.
  bool WouldShow(const Console&) const override { return !held && (!frameDue || frameDue()); }
  std::function<bool()> frameDue;
  void Hold() override { held = true; }
  void Release() override { held = false; }

 private:
  void Output();
};

}  // namespace wendlo
