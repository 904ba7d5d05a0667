// Fault injection over any Dos, as SQLite's test VFS wraps the real one: every file
// operation is counted and written down in a journal ("open USER.LST 66", "write
// WENDLO.LOG 58"), and the k-th fails with a DOS error, or transfers half its bytes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/forwarding_dos.h"

namespace wendlo {

// A failure to inject into the k-th file operation.
struct InjectedFailure {
  long operation = 0;  // 1-based count of file operations; 0 means none
  int error = 0;       // the DOS error; 0 with shortTransfer set gives a short count
  bool shortTransfer = false;
};

class FaultyDos : public ForwardingDos {
 public:
  explicit FaultyDos(Dos& inner) : ForwardingDos(inner) {}

  InjectedFailure failure;
  long operations = 0;                // file operations made so far
  std::vector<std::string> journal;  // one entry per file operation
  // Called as file operation `operation` begins, before it is made: another program's
  // doing at that moment (a backup copied over USER.LST, an editor saving the log).
  std::function<void(long operation, const std::string& entry)> beforeOperation;

  DosStatus Open(std::string_view n, uint8_t m, DosHandle& h) override;
  DosStatus OpenAppending(std::string_view n, uint8_t m, DosHandle& h) override;
  DosStatus CreateNew(std::string_view n, DosHandle& h) override;
  DosStatus Read(DosHandle h, void* b, size_t s, size_t& t) override;
  DosStatus Write(DosHandle h, const void* b, size_t s, size_t& t) override;
  DosStatus Seek(DosHandle h, uint64_t p) override;
  DosStatus Tell(DosHandle h, uint64_t& p) override;
  DosStatus Length(DosHandle h, uint64_t& l) override;
  DosStatus Truncate(DosHandle h) override;
  // A short transfer here is a store reported done that never reached the file.
  DosStatus ChangeBits(DosHandle h, const BitChange& c, BitChanged& o) override;
  DosStatus Commit(DosHandle h) override;
  DosStatus SameFile(DosHandle h, std::string_view n) override;
  DosStatus Close(DosHandle h) override;
  DosStatus Remove(std::string_view n) override;
  DosStatus Lock(DosHandle h, uint64_t o, uint64_t l, int w) override;
  DosStatus Unlock(DosHandle h, uint64_t o, uint64_t l) override;

 private:
  // Counts an operation and writes it down; true when it is the one to fail.
  bool Fails(const std::string& entry);
  DosStatus Injected() const { return DosStatus{failure.error, "injected failure"}; }
  bool FailsWithError(const std::string& entry) { return Fails(entry) && failure.error != 0; }
  std::string NameOf(DosHandle h) const;
  DosStatus Opened(const DosStatus& status, std::string_view name, DosHandle h);

  std::map<DosHandle, std::string> names_;
};

}  // namespace wendlo
