// The host's open files behind DOS-style handles, which count from 5 (after the five
// that DOS gives every program).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dos.h"

namespace wendlo {

template <typename Native, Native kClosed>
class HandleTable {
 public:
  struct File {
    Native native = kClosed;
    uint64_t position = 0;
    bool append = false;  // every write goes to the end of the file
  };

  DosHandle Adopt(Native native) {
    for (size_t i = 0; i < files_.size(); ++i) {
      if (files_[i].native == kClosed) {
        files_[i] = File{native, 0, false};
        return static_cast<DosHandle>(i + 5);
      }
    }
    files_.push_back(File{native, 0, false});
    return static_cast<DosHandle>(files_.size() - 1 + 5);
  }

  File* Find(DosHandle handle) {
    const auto index = static_cast<size_t>(handle - 5);
    if (handle < 5 || index >= files_.size() || files_[index].native == kClosed) return nullptr;
    return &files_[index];
  }

  // The file position is the table's own: reads and writes go to it by offset.
  DosStatus Seek(DosHandle handle, uint64_t position) {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    file->position = position;
    return {};
  }

  DosStatus Tell(DosHandle handle, uint64_t& position) {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    position = file->position;
    return {};
  }

  std::vector<File>& all() { return files_; }

 private:
  std::vector<File> files_;
};

}  // namespace wendlo
