// A Dos that hands every call to another: the base of wrappers that change a few calls
// (faults injected, time measured) over any implementation, the host's or the fake's.
#pragma once

#include "platform/dos.h"

namespace wendlo {

// Adds no state beyond the reference. Out-parameters go on as the same references, so the inner
// Dos writes straight into the caller's variables, and handles are the inner's own numbers,
// untranslated. A subclass overrides the calls it wants to change and reaches the real work
// through inner_.
class ForwardingDos : public Dos {
 public:
  // The inner Dos is not owned and must outlive the wrapper. A wrapper is itself a Dos, so
  // wrappers can be stacked.
  explicit ForwardingDos(Dos& inner) : inner_(inner) {}

  DosStatus Open(std::string_view n, uint8_t m, DosHandle& h) override { return inner_.Open(n, m, h); }
  DosStatus OpenAppending(std::string_view n, uint8_t m, DosHandle& h) override {
    return inner_.OpenAppending(n, m, h);
  }
  DosStatus CreateNew(std::string_view n, DosHandle& h) override { return inner_.CreateNew(n, h); }
  DosStatus Read(DosHandle h, void* b, size_t s, size_t& t) override { return inner_.Read(h, b, s, t); }
  DosStatus Write(DosHandle h, const void* b, size_t s, size_t& t) override {
    return inner_.Write(h, b, s, t);
  }
  DosStatus Seek(DosHandle h, uint64_t p) override { return inner_.Seek(h, p); }
  DosStatus Tell(DosHandle h, uint64_t& p) override { return inner_.Tell(h, p); }
  DosStatus Length(DosHandle h, uint64_t& l) override { return inner_.Length(h, l); }
  DosStatus Truncate(DosHandle h) override { return inner_.Truncate(h); }
  DosStatus ChangeBits(DosHandle h, const BitChange& c, BitChanged& o) override {
    return inner_.ChangeBits(h, c, o);
  }
  const char* StoresUnmapped() const override { return inner_.StoresUnmapped(); }
  // A call that a subclass does not override passes it unseen: FaultyDos leaves this one alone, so
  // it is neither counted nor journalled there.
  DosStatus StartWriteback(DosHandle h, uint64_t o, uint64_t l) override { return inner_.StartWriteback(h, o, l); }
  DosStatus Commit(DosHandle h) override { return inner_.Commit(h); }
  DosStatus SameFile(DosHandle h, std::string_view n) override { return inner_.SameFile(h, n); }
  // Whatever the inner Dos calls on itself to answer this stays inside it and does not come back
  // through the wrapper's overrides.
  bool SameNamedFile(std::string_view a, std::string_view b) override { return inner_.SameNamedFile(a, b); }
  bool SameOpenFile(DosHandle a, DosHandle b) override { return inner_.SameOpenFile(a, b); }
  FileIdentity IdentityOf(DosHandle h) override { return inner_.IdentityOf(h); }
  DosStatus ListNames(std::string_view d, std::vector<std::string>& n) override { return inner_.ListNames(d, n); }
  std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  DosStatus Close(DosHandle h) override { return inner_.Close(h); }
  DosStatus Remove(std::string_view n) override { return inner_.Remove(n); }
  DosStatus Lock(DosHandle h, uint64_t o, uint64_t l, int w) override { return inner_.Lock(h, o, l, w); }
  DosStatus Unlock(DosHandle h, uint64_t o, uint64_t l) override { return inner_.Unlock(h, o, l); }
  bool LocksUnavailable() const override { return inner_.LocksUnavailable(); }
  DosDate Date() override { return inner_.Date(); }
  DosDateTime Now() override { return inner_.Now(); }
  DesqviewAnswer DesqviewCheck() override { return inner_.DesqviewCheck(); }
  DosVersion Version() override { return inner_.Version(); }
  uint8_t ShareCheck() override { return inner_.ShareCheck(); }

 protected:
  // Protected so that an override can call the inner Dos directly, or skip the call altogether.
  Dos& inner_;
};

}  // namespace wendlo
