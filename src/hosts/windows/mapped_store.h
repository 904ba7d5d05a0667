// Changes of one bit of a file through a mapping of it, on Windows: a store into a
// mapping never changes the file's length. The mapping is made with size 0 (the file as
// long as it is: a larger size would extend it), and views of it start on the system's
// 64 KB boundaries. While the mapping is there Windows refuses to cut the file or to
// copy another over it, so a store cannot land past an end.
//
// Out of reach: under wine, a program of the system beside it can still cut the file,
// and a store into a page past the new end is an in-page error that ends the program
// (the grant in flight has no line, and no flag either, its page being gone).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"

namespace wendlo {

class WindowsMappedStore {
 public:
  enum class Result : uint8_t {
    kDone,
    kBeyondEnd,   // the file does not reach the byte
    kFailed,      // the mapping or the view could not be made, with the file long enough
    kUnmappable,  // not to be mapped: a file on another machine
  };

  // The view mapped at once, a multiple of the allocation granularity, with kOverlap
  // bytes more, so that a record that starts in it lies in it whole.
  static constexpr size_t kSpan = size_t{2} << 20;
  static constexpr size_t kOverlap = 4096;

  WindowsMappedStore() = default;
  WindowsMappedStore(const WindowsMappedStore&) = delete;
  WindowsMappedStore& operator=(const WindowsMappedStore&) = delete;
  ~WindowsMappedStore() { Forget(file_); }

  // Makes `change` (Dos::ChangeBits) in `file`: the held bytes compared, the bits
  // changed and the held bytes compared again.
  Result Change(HANDLE file, const BitChange& change, BitChanged& outcome, DWORD& error);
  // Writes the view's changed pages to the file, before the file's own flush.
  bool Flush(HANDLE file);
  // The file is closed: its mapping goes first.
  void Forget(HANDLE file);

 private:
  bool MapAnew(uint64_t low, uint64_t high, DWORD& error);
  bool Covers(uint64_t low, uint64_t high) const {
    return view_ != nullptr && low >= viewStart_ && high - viewStart_ < viewLength_;
  }
  void Unview();

  HANDLE file_ = nullptr;
  bool decided_ = false, mappable_ = false;
  HANDLE mapping_ = nullptr;
  uint64_t mappingSize_ = 0;
  uint8_t* view_ = nullptr;
  uint64_t viewStart_ = 0;
  size_t viewLength_ = 0;
};

}  // namespace wendlo
