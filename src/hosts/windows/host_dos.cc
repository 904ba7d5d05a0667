// The DOS services on Windows.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/host_dos.h"
#include "hosts/common/bit_change.h"
#include "hosts/common/handle_table.h"
#include "hosts/windows/mapped_store.h"
#include "platform/interrupt.h"

namespace wendlo {
namespace {

// Windows error codes are the DOS numbers for the common cases (2, 3, 4, 5, 6, 32, 33,
// 80); the rest that an exit code can carry pass as they are, others as a general failure.
int DosErrorFromWindows(DWORD error, int fallback) {
  if (error == 0) return fallback;
  return error < 256 ? static_cast<int>(error) : kGeneralFailure;
}

DosStatus Failure(DWORD error, int fallback) {
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                 text, sizeof text, nullptr);
  std::string reason = text;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
    reason.pop_back();
  }
  return DosStatus{DosErrorFromWindows(error, fallback), reason};
}

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

class HostDos : public Dos {
 public:
  ~HostDos() override {
    for (const auto& file : files_.all()) {
      store_.Forget(file.native);
      if (file.native != nullptr) CloseHandle(file.native);
    }
  }

  DosStatus Open(std::string_view name, uint8_t mode, DosHandle& handle) override {
    DWORD access;
    switch (mode & 0x07) {
      case 0: access = GENERIC_READ; break;
      case 1: access = GENERIC_WRITE; break;
      case 2: access = GENERIC_READ | GENERIC_WRITE; break;
      default: return DosStatus{12, "invalid access code"};
    }
    // The sharing that the mode asks for; compatibility mode lets others read and write,
    // as deny none does.
    DWORD share;
    switch ((mode >> 4) & 0x07) {
      case 1: share = 0; break;                                   // deny all
      case 2: share = FILE_SHARE_READ; break;                     // deny write
      case 3: share = FILE_SHARE_WRITE; break;                    // deny read
      case 4: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;  // deny none
      // Compatibility mode: one program at a time writes; readers stay free.
      default: share = (mode & 0x07) == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ; break;
    }
    const HANDLE h = CreateFileA(std::string(name).c_str(), access, share, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Failure(GetLastError(), kAccessDenied);
    if (GetFileType(h) != FILE_TYPE_DISK) {
      CloseHandle(h);
      return DosStatus{kAccessDenied, "not a regular file"};
    }
    if (((mode >> 4) & 0x07) == 0 && (mode & 0x07) != 0 && !HoldForWriting(h)) {
      CloseHandle(h);
      return InUse();
    }
    return Adopt(h, handle);
  }

  DosStatus CreateNew(std::string_view name, DosHandle& handle) override {
    return CreateWith(name, CREATE_NEW, handle);
  }

  // The share mode of an open for writing keeps others from cutting the file meanwhile.
  DosStatus OpenAppending(std::string_view name, uint8_t mode, DosHandle& handle) override {
    return Open(name, mode, handle);
  }

  DosStatus Remove(std::string_view name) override {
    if (!DeleteFileA(std::string(name).c_str())) return Failure(GetLastError(), kAccessDenied);
    return {};
  }

  bool LocksUnavailable() const override { return locksUnavailable_; }

  DosStatus Read(DosHandle handle, void* buffer, size_t size, size_t& transferred) override {
    transferred = 0;
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    auto* bytes = static_cast<char*>(buffer);
    while (transferred < size) {
      OVERLAPPED at = At(file->position + transferred);
      DWORD n = 0;
      if (!ReadFile(file->native, bytes + transferred, static_cast<DWORD>(size - transferred), &n, &at)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        return Failure(error, kReadFault);
      }
      if (n == 0) break;
      transferred += n;
    }
    file->position += transferred;
    return {};
  }

  DosStatus Write(DosHandle handle, const void* buffer, size_t size,
                  size_t& transferred) override {
    transferred = 0;
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    const auto* bytes = static_cast<const char*>(buffer);
    DosStatus status;
    while (transferred < size) {
      OVERLAPPED at = At(file->position + transferred);
      DWORD n = 0;
      if (!WriteFile(file->native, bytes + transferred, static_cast<DWORD>(size - transferred), &n, &at)) {
        const DWORD error = GetLastError();
        // A full disk is a short count, as DOS reports it; the caller decides.
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
          status.reason = "disk full";
          break;
        }
        status = Failure(error, kWriteFault);
        break;
      }
      if (n == 0) break;
      transferred += n;
    }
    file->position += transferred;
    return status;
  }

  DosStatus Seek(DosHandle handle, uint64_t position) override {
    return files_.Seek(handle, position);
  }

  DosStatus Tell(DosHandle handle, uint64_t& position) override {
    return files_.Tell(handle, position);
  }

  DosStatus Length(DosHandle handle, uint64_t& length) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file->native, &size)) return Failure(GetLastError(), kReadFault);
    length = static_cast<uint64_t>(size.QuadPart);
    return {};
  }

  DosStatus Truncate(DosHandle handle) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(file->position);
    if (!SetFilePointerEx(file->native, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file->native)) {
      return Failure(GetLastError(), kWriteFault);
    }
    return {};
  }

  // Through a view of the file; on a file another machine serves, by reads and one-byte
  // writes after a look at the length: a cut between the look and a write is found by the
  // pass's next look.
  DosStatus ChangeBits(DosHandle handle, const BitChange& change, BitChanged& outcome) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    DWORD error = 0;
    switch (store_.Change(file->native, change, outcome, error)) {
      case WindowsMappedStore::Result::kDone: return {};
      case WindowsMappedStore::Result::kBeyondEnd: return BeyondEnd();
      case WindowsMappedStore::Result::kFailed: return Failure(error, kWriteFault);
      case WindowsMappedStore::Result::kUnmappable: break;
    }
    storesUnmapped_ = "a network file system or a shared folder";
    uint64_t low = 0, high = 0;
    ChangeExtent(change, low, high);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file->native, &size)) return Failure(GetLastError(), kReadFault);
    if (static_cast<uint64_t>(size.QuadPart) <= high) return BeyondEnd();
    const HANDLE native = file->native;
    const auto read = [&](uint64_t at, uint8_t* bytes, uint32_t n) {
      OVERLAPPED where = At(at);
      DWORD got = 0;
      if (!ReadFile(native, bytes, n, &got, &where)) {
        const DWORD e = GetLastError();
        if (e == ERROR_HANDLE_EOF) return BeyondEnd();
        return Failure(e, kReadFault);
      }
      if (got != n) return BeyondEnd();
      return DosStatus{};
    };
    const auto write = [&](uint64_t at, uint8_t byte) {
      OVERLAPPED where = At(at);
      DWORD n = 0;
      if (!WriteFile(native, &byte, 1, &n, &where)) {
        const DWORD e = GetLastError();
        if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL) return DosStatus{kDiskWriteError, "disk full"};
        return Failure(e, kWriteFault);
      }
      if (n != 1) return DosStatus{kDiskWriteError, "nothing written"};
      return DosStatus{};
    };
    return ChangeByBytes(change, outcome, read, write);
  }

  const char* StoresUnmapped() const override { return storesUnmapped_; }

  DosStatus Commit(DosHandle handle) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    if (!store_.Flush(file->native)) return Failure(GetLastError(), kWriteFault);
    if (!FlushFileBuffers(file->native)) return Failure(GetLastError(), kWriteFault);
    return {};
  }

  DosStatus SameFile(DosHandle handle, std::string_view name) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    BY_HANDLE_FILE_INFORMATION open{}, named{};
    if (!GetFileInformationByHandle(file->native, &open)) return Failure(GetLastError(), kReadFault);
    const HANDLE h = CreateFileA(std::string(name).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return DosStatus{kFileNotFound, "the name no longer leads to the file worked on"};
      }
      return Failure(error, kReadFault);
    }
    const bool got = GetFileInformationByHandle(h, &named) != 0;
    CloseHandle(h);
    if (!got || open.dwVolumeSerialNumber != named.dwVolumeSerialNumber ||
        open.nFileIndexHigh != named.nFileIndexHigh || open.nFileIndexLow != named.nFileIndexLow) {
      return DosStatus{kFileNotFound, "the name now leads to another file than the one worked on"};
    }
    return {};
  }

  bool SameNamedFile(std::string_view first, std::string_view second) override {
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    return Identify(first, a) && Identify(second, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  }

  bool SameOpenFile(DosHandle first, DosHandle second) override {
    File* a = Find(first);
    File* b = Find(second);
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return a != nullptr && b != nullptr && GetFileInformationByHandle(a->native, &x) &&
           GetFileInformationByHandle(b->native, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
  }

  // The volume's serial number and the file's index on it.
  FileIdentity IdentityOf(DosHandle handle) override {
    File* file = Find(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (file == nullptr || !GetFileInformationByHandle(file->native, &info)) return {};
    return FileIdentity{info.dwVolumeSerialNumber,
                        uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow, true};
  }

  std::string CurrentDirectory() override {
    const DWORD size = GetCurrentDirectoryA(0, nullptr);
    std::string name(size, '\0');
    if (size == 0 || GetCurrentDirectoryA(size, name.data()) != size - 1) return Dos::CurrentDirectory();
    name.resize(size - 1);
    return name;
  }

  DosStatus ListNames(std::string_view directory, std::vector<std::string>& names) override {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((std::string(directory) + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND ? DosStatus{} : Failure(error, kPathNotFound);
    }
    do {
      const std::string_view name = found.cFileName;
      if (name != "." && name != "..") names.emplace_back(name);
    } while (FindNextFileA(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return Failure(error, kGeneralFailure);
    return {};
  }

  DosStatus Close(DosHandle handle) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    const HANDLE h = file->native;
    file->native = nullptr;
    store_.Forget(h);
    if (!CloseHandle(h)) return Failure(GetLastError(), kGeneralFailure);
    return {};
  }

  DosStatus Lock(DosHandle handle, uint64_t offset, uint64_t length,
                 int waitMilliseconds) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitMilliseconds);
    for (;;) {
      OVERLAPPED at = At(offset);
      if (LockFileEx(file->native, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                     static_cast<DWORD>(length & 0xFFFFFFFF), static_cast<DWORD>(length >> 32), &at)) {
        return {};
      }
      const DWORD error = GetLastError();
      // A file system that cannot lock at all (a shared folder without locking).
      if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
        locksUnavailable_ = true;
        return DosStatus{kInvalidFunction, "the file system cannot lock files"};
      }
      if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return Failure(error, kLockViolation);
      if (GetTickCount64() >= deadline || InterruptPending()) {
        return DosStatus{kLockViolation, "the record stayed locked by another program"};
      }
      Sleep(5);
    }
  }

  DosStatus Unlock(DosHandle handle, uint64_t offset, uint64_t length) override {
    File* file = Find(handle);
    if (file == nullptr) return DosStatus{kInvalidHandle, "bad handle"};
    OVERLAPPED at = At(offset);
    if (!UnlockFileEx(file->native, 0, static_cast<DWORD>(length & 0xFFFFFFFF),
                      static_cast<DWORD>(length >> 32), &at)) {
      return Failure(GetLastError(), kLockViolation);
    }
    return {};
  }

  // As on other hosts: no DESQview, a DOS below 10, sharing always there.
  DesqviewAnswer DesqviewCheck() override { return DesqviewAnswer{0xFF, 0}; }
  DosVersion Version() override { return DosVersion{7, 10}; }
  uint8_t ShareCheck() override { return 0xFF; }

  DosDate Date() override { return Now().date; }

  DosDateTime Now() override {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return DosDateTime{DosDate{t.wYear, t.wMonth, t.wDay}, DosTime{t.wHour, t.wMinute, t.wSecond}};
  }

 private:
  // What file a name leads to, opened for no access at all.
  static bool Identify(std::string_view name, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE h = CreateFileA(std::string(name).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool got = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return got;
  }

  DosStatus CreateWith(std::string_view name, DWORD disposition, DosHandle& handle) {
    // Created files are open in compatibility mode: one writer at a time.
    const HANDLE h = CreateFileA(std::string(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ, nullptr, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Failure(GetLastError(), kAccessDenied);
    if (!HoldForWriting(h)) {
      CloseHandle(h);
      return InUse();
    }
    return Adopt(h, handle);
  }

  // The share mode keeps other Windows programs from writing a file open in
  // compatibility mode; programs of the system under wine (the POSIX build beside this
  // one) never see it. A lock of one byte far past any end does: the POSIX build's
  // whole-file lock covers it (wine puts a Windows lock on the file for the system too),
  // while the file's bytes stay free to read, as Windows locks bar every access.
  static constexpr uint64_t kWriterByte = uint64_t{1} << 62;
  bool HoldForWriting(HANDLE h) {
    OVERLAPPED at = At(kWriterByte);
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
    const DWORD error = GetLastError();
    // A file system that cannot lock at all: nobody can hold the byte either.
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
      locksUnavailable_ = true;
      return true;
    }
    return false;
  }

  static DosStatus InUse() { return DosStatus{kSharingViolation, "the file is in use by another program"}; }

  DosStatus Adopt(HANDLE h, DosHandle& handle) {
    handle = files_.Adopt(h);
    return {};
  }

  // INVALID_HANDLE_VALUE is no constant expression; a closed slot holds a null handle.
  using Table = HandleTable<HANDLE, nullptr>;
  using File = Table::File;
  File* Find(DosHandle handle) { return files_.Find(handle); }

  static DosStatus BeyondEnd() { return DosStatus{kDiskReadError, "the file no longer reaches the record"}; }

  Table files_;
  bool locksUnavailable_ = false;
  const char* storesUnmapped_ = nullptr;
  WindowsMappedStore store_;
};

}  // namespace

std::unique_ptr<Dos> MakeHostDos() { return std::make_unique<HostDos>(); }

}  // namespace wendlo
