/*
 * Changes bits of an open file through one mapped view, kept between calls so that neighbouring
 * changes need no new system calls. Change adopts the handle, decides once whether it may be
 * mapped, and has MapAnew move the view or renew the mapping when the wanted bytes lie outside.
 * Forget must run before a handle is closed, since all of this state is keyed by the handle's
 * value.
 */
#include "hosts/windows/mapped_store.h"

#include <algorithm>

#include "hosts/common/bit_change.h"

namespace wendlo {
namespace {

// A file that another machine serves: there a page is written back whole, over a
// neighbouring record another node changed under its own lock.
bool IsRemote(HANDLE file) {
  // The query succeeds only for a file reached through a remote protocol, so its failure is the
  // answer for a local one.
  FILE_REMOTE_PROTOCOL_INFO info{};
  return GetFileInformationByHandleEx(file, FileRemoteProtocolInfo, &info, sizeof info) != 0;
}

}  // namespace

void WindowsMappedStore::Unview() {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  view_ = nullptr;
  viewLength_ = 0;
}

void WindowsMappedStore::Forget(HANDLE file) {
  if (file == nullptr || file != file_) return;
  // The decision is dropped too, because Windows may give the same handle value to another file
  // later.
  Unview();
  if (mapping_ != nullptr) CloseHandle(mapping_);
  mapping_ = nullptr;
  mappingSize_ = 0;
  file_ = nullptr;
  decided_ = false;
}

// The mapping of the file as long as it is now, and a view from the span that holds
// `low` on.
bool WindowsMappedStore::MapAnew(uint64_t low, uint64_t high, DWORD& error) {
  const uint64_t offset = high;
  // A mapping keeps the size it was made with, so bytes added to the file since then need a new
  // one.
  if (offset >= mappingSize_) {
    Unview();
    if (mapping_ != nullptr) CloseHandle(mapping_);
    mapping_ = nullptr;
    mappingSize_ = 0;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_, &size)) {
      error = GetLastError();
      return false;
    }
    // True with no view: Change finds the bytes still uncovered and answers kBeyondEnd. An empty
    // file also leaves here, as Windows cannot map one.
    if (static_cast<uint64_t>(size.QuadPart) <= offset) return true;  // not that far
    mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (mapping_ == nullptr) {
      error = GetLastError();
      return false;
    }
    mappingSize_ = static_cast<uint64_t>(size.QuadPart);
  }
  Unview();
  // With low at 5,000,000 the view starts at 4,194,304, two spans in; a file of 5,000,128 bytes
  // then gives a length of 805,824.
  const uint64_t start = low / kSpan * kSpan;
  const size_t length = static_cast<size_t>(std::min<uint64_t>(kSpan + kOverlap, mappingSize_ - start));
  void* view = MapViewOfFile(mapping_, FILE_MAP_WRITE, static_cast<DWORD>(start >> 32),
                             static_cast<DWORD>(start & 0xFFFFFFFF), length);
  if (view == nullptr) {
    error = GetLastError();
    return false;
  }
  view_ = static_cast<uint8_t*>(view);
  viewStart_ = start;
  viewLength_ = length;
  return true;
}

WindowsMappedStore::Result WindowsMappedStore::Change(HANDLE file, const BitChange& change, BitChanged& outcome,
                                                      DWORD& error) {
  if (file != file_) {
    Forget(file_);
    file_ = file;
  }
  if (!decided_) {
    mappable_ = !IsRemote(file);
    decided_ = true;
  }
  if (!mappable_) return Result::kUnmappable;
  uint64_t low = 0, high = 0;
  ChangeExtent(change, low, high);
  if (!Covers(low, high)) {
    if (!MapAnew(low, high, error)) return Result::kFailed;
    // MapAnew's success alone does not promise a view, so the extent is tested again before the
    // store.
    if (!Covers(low, high)) return Result::kBeyondEnd;
  }
  outcome = ChangeHeldInMapping(view_, viewStart_, change);
  return Result::kDone;
}

bool WindowsMappedStore::Flush(HANDLE file) {
  if (file != file_ || view_ == nullptr) return true;
  return FlushViewOfFile(view_, 0) != 0;
}

}  // namespace wendlo
