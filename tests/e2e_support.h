// The real binary in a temporary directory: running it, its files, other programs
// beside it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace wendlo::e2e {

namespace fs = std::filesystem;

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadText(const fs::path& path) {
  const auto bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

struct Result {
  int exitCode = -1;
  std::string out, err;
};

struct BoardTest : ::testing::Test {
  fs::path dir;

  void SetUp() override {
    char pattern[] = "/tmp/wendlo-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // Open to the unprivileged user that the permission tests run as.
    fs::permissions(dir, fs::perms::all);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs wendlo with its output redirected to files, as cron or a script would; as the
  // unprivileged user `nobody` when asked and when we are root.
  Result Run(const std::vector<std::string>& args, bool unprivileged = false) {
    const pid_t pid = Start(args, unprivileged);
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadText(dir / ".out");
    r.err = ReadText(dir / ".err");
    fs::remove(dir / ".out");
    fs::remove(dir / ".err");
    return r;
  }

  // Starts wendlo in the board's directory, its output going to .out and .err there.
  pid_t Start(const std::vector<std::string>& args, bool unprivileged = false) {
    const fs::path out = dir / ".out", err = dir / ".err";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(o, 1);
      dup2(e, 2);
      if (unprivileged && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
      }
      std::vector<char*> argv{const_cast<char*>(WENDLO_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(WENDLO_BINARY, argv.data());
      _exit(127);
    }
    return pid;
  }

  fs::path UserFile() const { return dir / "USER.LST"; }
};

// Another board program: locks a record of USER.LST as a DOS emulator on this host would
// (a classic fcntl record lock), holds it for `holdMs`, and before letting go writes
// `change` at `offset` and appends `append`. Returns once the lock is taken.
inline pid_t HoldRecord(const fs::path& file, uint32_t record, int holdMs, off_t offset,
                 const std::vector<uint8_t>& change, const std::vector<uint8_t>& append = {}) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const int fd = open(file.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(record) * 585;
    lock.l_len = 585;
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
    if (write(ready[1], "r", 1) != 1) _exit(1);
    usleep(static_cast<useconds_t>(holdMs) * 1000);
    if (!change.empty() && pwrite(fd, change.data(), change.size(), offset) != static_cast<ssize_t>(change.size())) _exit(1);
    if (!append.empty()) {
      const off_t end = lseek(fd, 0, SEEK_END);
      if (pwrite(fd, append.data(), append.size(), end) != static_cast<ssize_t>(append.size())) _exit(1);
    }
    lock.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &lock);
    _exit(0);
  }
  close(ready[1]);
  char c;
  const bool ok = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  return ok ? pid : -1;
}

inline int Reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline double SecondsOf(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}


}  // namespace wendlo::e2e
