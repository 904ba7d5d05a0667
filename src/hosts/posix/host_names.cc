// A DOS file name as the POSIX host finds it.
#include "hosts/posix/host_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include "hosts/posix/system_calls.h"

namespace wendlo {
namespace {

bool IsSameIgnoringCase(std::string_view a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) return false;
  }
  return i == a.size() && b[i] == '\0';
}

}  // namespace

// DOS file names do not know case: a board kept on a POSIX file system may hold
// user.lst or User.Lst. The exact name wins; otherwise the one entry of the current
// directory that matches it when case is ignored.
std::string HostName(std::string_view name) {
  SystemCalls& sys = HostSystemCalls();
  std::string exact(name);
  struct stat st;
  if (sys.lstat(exact.c_str(), &st) == 0 || name.find('/') != std::string_view::npos) return exact;
  DIR* dir = sys.opendir(".");
  if (dir == nullptr) return exact;
  std::string found;
  int matches = 0;
  while (const dirent* entry = sys.readdir(dir)) {
    if (IsSameIgnoringCase(name, entry->d_name)) {
      found = entry->d_name;
      ++matches;
    }
  }
  sys.closedir(dir);
  return matches == 1 ? found : exact;
}

}  // namespace wendlo
