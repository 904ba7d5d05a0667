// replay_run [--share] [--dos MAJOR.MINOR] DIR [WORD]...: the run `wendlo WORD...` on the
// test platform, answering as DOSBox does (DOS 5.0, no SHARE, no DESQview; or SHARE and
// another version, as DOSBox-X can) with today's date, on DIR/USER.LST and
// DIR/WENDLO.LOG where they exist. Writes the files as the run leaves them back to DIR,
// and DIR/SCREEN.BIN: the 4000 bytes of the final screen's cells, then the cursor's
// column and row. Prints the exit code.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/test_run.h"

namespace {

bool Load(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace wendlo;
  TestRun t;
  t.dos.version = {5, 0};
  t.dos.shareAl = 0x00;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    const std::string option = argv[first];
    unsigned major = 0, minor = 0;
    if (option == "--share") {
      t.dos.shareAl = 0xFF;
    } else if (option == "--dos" && first + 1 < argc && std::sscanf(argv[first + 1], "%u.%u", &major, &minor) == 2) {
      t.dos.version = {static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
      ++first;
    } else {
      return 2;
    }
  }
  if (first >= argc) return 2;
  const std::string dir = argv[first];
  std::string tail;
  for (int i = first + 1; i < argc; ++i) tail += std::string(i > first + 1 ? " " : "") + argv[i];
  t.dos.desqview = {0xFF, 0};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  t.dos.dates = {{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                  static_cast<uint16_t>(local.tm_mday)}};
  for (const char* name : {"USER.LST", "WENDLO.LOG"}) {
    std::vector<uint8_t> bytes;
    if (Load(dir + "/" + name, bytes)) t.dos.Bytes(name) = bytes;
  }
  const int code = t.Run(tail);
  for (const char* name : {"USER.LST", "WENDLO.LOG"}) {
    if (t.dos.Exists(name)) Save(dir + "/" + name, t.dos.Bytes(name));
  }
  std::vector<uint8_t> screen(t.console.video.begin(), t.console.video.end());
  screen.push_back(static_cast<uint8_t>(t.console.column));
  screen.push_back(static_cast<uint8_t>(t.console.row));
  Save(dir + "/SCREEN.BIN", screen);
  std::printf("%d\n", code);
  return 0;
}
