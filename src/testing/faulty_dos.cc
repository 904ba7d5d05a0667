/*
 * Puts the file operations it overrides through one counter and one journal before they reach the
 * wrapped Dos. An override builds its journal line and hands it to Fails, directly or through
 * FailsWithError, then returns the injected status or calls inner_. Opened and Close keep names_
 * in step with the open handles, so entries can show a file's name where the call has only a
 * handle.
 */
#include "testing/faulty_dos.h"

namespace wendlo {

// The count goes up first, so the hook sees the number that failure.operation is compared with.
// The comparison comes last, so a hook may still set failure for the operation in hand. With
// failure.operation 3, operations 1, 2 and 4 go through.
bool FaultyDos::Fails(const std::string& entry) {
  ++operations;
  if (beforeOperation) beforeOperation(operations, entry);
  journal.push_back(entry);
  return failure.operation == operations;
}

std::string FaultyDos::NameOf(DosHandle h) const {
  const auto it = names_.find(h);
  return it == names_.end() ? std::string("?") : it->second;
}

// A failed open leaves no name behind; a handle number given out again takes the new name.
DosStatus FaultyDos::Opened(const DosStatus& status, std::string_view name, DosHandle h) {
  if (status.ok()) names_[h] = std::string(name);
  return status;
}

DosStatus FaultyDos::Open(std::string_view n, uint8_t m, DosHandle& h) {
  // An injected error returns before the inner call, so no file is opened and h keeps the caller's
  // value.
  if (FailsWithError("open " + std::string(n) + " " + std::to_string(m))) return Injected();
  const DosStatus status = inner_.Open(n, m, h);
  return Opened(status, n, h);
}

DosStatus FaultyDos::OpenAppending(std::string_view n, uint8_t m, DosHandle& h) {
  if (FailsWithError("openappend " + std::string(n) + " " + std::to_string(m))) return Injected();
  const DosStatus status = inner_.OpenAppending(n, m, h);
  return Opened(status, n, h);
}

DosStatus FaultyDos::CreateNew(std::string_view n, DosHandle& h) {
  if (FailsWithError("createnew " + std::string(n))) return Injected();
  const DosStatus status = inner_.CreateNew(n, h);
  return Opened(status, n, h);
}

// A short transfer is made for real, with half the bytes.
DosStatus FaultyDos::Read(DosHandle h, void* b, size_t s, size_t& t) {
  const bool fail = Fails("read " + NameOf(h) + " " + std::to_string(s));
  if (fail && failure.error != 0) return Injected();
  // An error wins over shortTransfer. Asked for 58 bytes, a short read passes on 29, and a request
  // for 1 passes on 0; the journal still shows the full size.
  return inner_.Read(h, b, fail && failure.shortTransfer ? s / 2 : s, t);
}

DosStatus FaultyDos::Write(DosHandle h, const void* b, size_t s, size_t& t) {
  const bool fail = Fails("write " + NameOf(h) + " " + std::to_string(s));
  if (fail && failure.error != 0) return Injected();
  return inner_.Write(h, b, fail && failure.shortTransfer ? s / 2 : s, t);
}

DosStatus FaultyDos::Seek(DosHandle h, uint64_t p) {
  if (FailsWithError("seek " + NameOf(h) + " " + std::to_string(p))) return Injected();
  return inner_.Seek(h, p);
}

DosStatus FaultyDos::Tell(DosHandle h, uint64_t& p) {
  if (FailsWithError("tell " + NameOf(h))) return Injected();
  return inner_.Tell(h, p);
}

DosStatus FaultyDos::Length(DosHandle h, uint64_t& l) {
  if (FailsWithError("length " + NameOf(h))) return Injected();
  return inner_.Length(h, l);
}

DosStatus FaultyDos::ChangeBits(DosHandle h, const BitChange& c, BitChanged& o) {
  const bool fail = Fails("bits " + NameOf(h) + " " + std::to_string(c.offset));
  if (fail && failure.error != 0) return Injected();
  if (fail && failure.shortTransfer) {
    // The inner Dos is not called, so only reading the file back can show that the bits are
    // unchanged.
    o = BitChanged::kMade;  // as a store that never reached the file
    return {};
  }
  return inner_.ChangeBits(h, c, o);
}

DosStatus FaultyDos::Truncate(DosHandle h) {
  if (FailsWithError("truncate " + NameOf(h))) return Injected();
  return inner_.Truncate(h);
}

DosStatus FaultyDos::Commit(DosHandle h) {
  if (FailsWithError("commit " + NameOf(h))) return Injected();
  return inner_.Commit(h);
}

DosStatus FaultyDos::SameFile(DosHandle h, std::string_view n) {
  if (FailsWithError("samefile " + std::string(n))) return Injected();
  return inner_.SameFile(h, n);
}

// A failed close has closed the handle all the same, as on the hosts.
DosStatus FaultyDos::Close(DosHandle h) {
  // The entry needs the name, so it is built before the erase; later use of the handle is
  // journalled as "?".
  const bool fail = FailsWithError("close " + NameOf(h));
  const DosStatus closed = inner_.Close(h);
  names_.erase(h);
  return fail ? Injected() : closed;
}

DosStatus FaultyDos::Remove(std::string_view n) {
  if (FailsWithError("remove " + std::string(n))) return Injected();
  return inner_.Remove(n);
}

DosStatus FaultyDos::Lock(DosHandle h, uint64_t o, uint64_t l, int w) {
  if (FailsWithError("lock " + NameOf(h) + " " + std::to_string(o) + " " + std::to_string(l))) {
    return Injected();
  }
  return inner_.Lock(h, o, l, w);
}

DosStatus FaultyDos::Unlock(DosHandle h, uint64_t o, uint64_t l) {
  if (FailsWithError("unlock " + NameOf(h) + " " + std::to_string(o) + " " + std::to_string(l))) {
    return Injected();
  }
  return inner_.Unlock(h, o, l);
}

}  // namespace wendlo
