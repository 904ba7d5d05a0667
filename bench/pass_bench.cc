// How fast and how lean the pass is.
//
// 1. The whole run in-process through the host platform (pauses instant, the smart
//    terminal writing to /dev/null), against reference loops doing the pass's file work
//    with plain system calls, on a board of 200,000 users: half of age, half of those
//    without the flag.
// 2. The real binary on a pseudo-terminal for 1,000 and 200,000 users: bytes written to
//    the terminal, and peak memory.
// 3. Heap allocations of a pass over 1,000 and 200,000 users.
// 4. The credit panel's decode.
// 5. Whole processes, timed from fork to exit, in alternating runs: the program against
//    the limit loop (run as a process of its own) on a grant board (as generated) and
//    on the same board already up to date (every user of age flagged: the nightly
//    case), redirected to a file and on an 80 x 25 pseudo-terminal, for 10,000, 200,000
//    and 2,000,000 users; and the program's peak memory.
#include <fcntl.h>
#include <malloc.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "board_gen.h"
#include "hosts/common/presenters.h"
#include "platform/console.h"
#include "platform/host_dos.h"
#include "platform/terminal.h"
#include "run/run_sequence.h"
#include "board/user_record.h"
#include "testing/forwarding_dos.h"
#include "toolkit/credit_screen.h"
#include "toolkit/crunched_image.h"
#include "toolkit/write_ahead.h"

// Heap allocations, counted.
static std::atomic<long> allocations{0};
void* operator new(size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using namespace wendlo;

constexpr size_t kRecord = 585;
constexpr int kUsers = 200000;

// A board of `users`: `thirds` (0 to 3) of every three of age without the flag, the rest
// alternately too young and of age with it. 0: half of age, half of those flagged.
std::vector<uint8_t> MakeBenchBoard(int users, int thirds = 0) {
  board::BoardPlan plan{99, board::Today(), 0, {}, 0};
  const auto today = plan.today;
  std::vector<uint8_t> bytes = board::MakeBoard(plan);  // record 0
  board::BoardPlan one{0, today, 0, {}, 0};
  for (int i = 0; i < users; ++i) {
    bool ofAge = i % 2 == 0, flagged = i % 4 == 0;
    if (thirds > 0) {
      const bool granted = i % 3 < thirds;
      ofAge = granted || (i / 3) % 2 == 0;
      flagged = !granted && ofAge;
    }
    one.seed = static_cast<uint64_t>(i);
    one.chosen = {{"USER " + std::to_string(i), "Real Name " + std::to_string(i),
                   board::BirthWordForAge(today, ofAge ? 30 : 10, i % 300), flagged ? "A" : ""}};
    const auto record = board::MakeBoard(one);
    bytes.insert(bytes.end(), record.begin() + kRecord, record.end());
  }
  return bytes;
}

// A board in a directory of its own; the board's bytes are kept on disk only, so that
// the programs this process starts do not inherit their memory.
struct Scratch {
  fs::path dir;
  explicit Scratch(int users, int thirds = 0) {
    char pattern[] = "/tmp/wendlo-bench-XXXXXX";
    dir = mkdtemp(pattern);
    const auto board = MakeBenchBoard(users, thirds);
    std::ofstream(dir / "BOARD.ORG", std::ios::binary)
        .write(reinterpret_cast<const char*>(board.data()), static_cast<std::streamsize>(board.size()));
  }
  ~Scratch() { fs::remove_all(dir); }
  void Reset() const {
    fs::copy_file(dir / "BOARD.ORG", dir / "USER.LST", fs::copy_options::overwrite_existing);
    fs::remove(dir / "WENDLO.LOG");
  }
};

Scratch& Big() {
  static Scratch scratch(kUsers);
  return scratch;
}

// The host's DOS services, with the time each lock is held measured: from a lock's
// return to its unlock's call.
class TimedLocks : public ForwardingDos {
 public:
  // With `onCpu`, each hold also takes the thread's CPU time and context switches meanwhile
  // (four system calls a hold, outside the timed span): whether a long hold worked or
  // waited.
  TimedLocks(Dos& dos, bool onCpu) : ForwardingDos(dos), onCpu_(onCpu) {}
  double longestHoldMicroseconds = 0;
  struct Hold {
    double microseconds;     // from the lock's return to the unlock's call
    double cpuMicroseconds;  // the thread's CPU time meanwhile (with onCpu)
    bool switched;           // the thread gave up or lost the CPU meanwhile (with onCpu)
    bool operator<(const Hold& other) const { return microseconds < other.microseconds; }
  };
  std::vector<Hold> holds;

  DosStatus Lock(DosHandle h, uint64_t o, uint64_t l, int w) override {
    const DosStatus status = inner_.Lock(h, o, l, w);
    if (onCpu_) lockedCpu_ = Thread();
    lockedAt_ = std::chrono::steady_clock::now();
    return status;
  }
  DosStatus Unlock(DosHandle h, uint64_t o, uint64_t l) override {
    const double held =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - lockedAt_).count();
    Hold hold{held, 0, false};
    if (onCpu_) {
      const ThreadTime now = Thread();
      hold.cpuMicroseconds = (now.cpuNanoseconds - lockedCpu_.cpuNanoseconds) / 1000.0;
      hold.switched = now.switches != lockedCpu_.switches;
    }
    if (held > longestHoldMicroseconds) longestHoldMicroseconds = held;
    holds.push_back(hold);
    return inner_.Unlock(h, o, l);
  }

 private:
  struct ThreadTime {
    long long cpuNanoseconds;
    long switches;  // voluntary and involuntary
  };
  static ThreadTime Thread() {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return ThreadTime{cpu.tv_sec * 1000000000LL + cpu.tv_nsec, usage.ru_nvcsw + usage.ru_nivcsw};
  }
  bool onCpu_;
  ThreadTime lockedCpu_{};
  std::chrono::steady_clock::time_point lockedAt_;
};

double longestLockHold = 0;
std::vector<TimedLocks::Hold> lockHolds;  // of every pass timed

int RunInProcess(int sink, bool onCpu = false) {
  const auto host = MakeHostDos();
  TimedLocks dos(*host, onCpu);
  const auto terminal = MakeSmartTerminal(sink, true);
  Console console;
  InitConsole(console, *terminal);
  RunState run(console, dos);
  RunEnding ending;
  const int code = RunProgram(run, "A 18", ending);
  if (dos.longestHoldMicroseconds > longestLockHold) longestLockHold = dos.longestHoldMicroseconds;
  lockHolds.insert(lockHolds.end(), dos.holds.begin(), dos.holds.end());
  return code;
}

// Times `pass` over the big board, which is put back before each run, untimed.
template <typename Pass>
void OverTheBoard(benchmark::State& state, Pass pass) {
  const Scratch& s = Big();
  const fs::path home = fs::current_path();
  fs::current_path(s.dir);
  for (auto _ : state) {
    state.PauseTiming();
    s.Reset();
    state.ResumeTiming();
    pass();
  }
  fs::current_path(home);
  state.SetItemsProcessed(state.iterations() * (kUsers + 1));
}

void BM_Pass(benchmark::State& state) {
  const int sink = open("/dev/null", O_WRONLY);
  OverTheBoard(state, [&] {
    if (RunInProcess(sink) != 0) state.SkipWithError("run failed");
  });
  close(sink);
}

// The pass's file work with plain system calls: per record the length, a lock, the
// read and the unlock; per grant the write-back and, with `logLines`, the log line.
void ReferenceLoop(bool logLines) {
  const int fd = open("USER.LST", O_RDWR);
  const int log = open("WENDLO.LOG", O_WRONLY | O_CREAT | O_APPEND, 0666);
  uint8_t record[kRecord];
  if (pread(fd, record, kRecord, 0) != kRecord) std::abort();
  off_t position = kRecord;
  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  for (;;) {
    struct stat st;
    fstat(fd, &st);
    if (position >= st.st_size) break;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = position;
    lock.l_len = kRecord;
    fcntl(fd, F_OFD_SETLK, &lock);
    if (pread(fd, record, kRecord, position) != kRecord) std::abort();
    const int word = record[492] | record[493] << 8;
    const int year = 1900 + (word >> 9), month = (word >> 5) & 15, day = word & 31;
    const int age = today.tm_year + 1900 - year -
                    (today.tm_mon + 1 < month || (today.tm_mon + 1 == month && today.tm_mday < day));
    if (age >= 18 && (record[509] & 0x02) == 0) {
      record[509] |= 0x02;
      if (pwrite(fd, record, kRecord, position) != kRecord) std::abort();
      if (logLines) {
        char line[128];
        const int n = std::snprintf(line, sizeof line, "12/22/2026 - 12:00:00 - %.*s #%ld - Age: %d * Given 'A' AR Flag\r\n",
                                    record[0] > 36 ? 36 : record[0], reinterpret_cast<char*>(record + 1),
                                    static_cast<long>(position / kRecord), age);
        if (write(log, line, static_cast<size_t>(n)) != n) std::abort();
      }
    }
    lock.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &lock);
    position += kRecord;
  }
  close(log);
  close(fd);
}

// Today's date, as the loops judge ages by.
DosDate LocalToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DosDate{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                 static_cast<uint16_t>(local.tm_mday)};
}

// The least the job needs: the file read in 1 MiB blocks, the age worked out as the
// record codec does; for each grant its write-back as the program writes it (the flag's
// byte) and its log line; the run's own lines (a new log's header, the blank line, the
// start and the two parameters, the end); the two syncs a run makes. Nothing else. With
// `lineByLine` each line is its own write(), as the program's promise for a kill needs,
// and the log is ahead of the user file on the disk as the program keeps it: synced
// before each push of the user file's pages every kPushBytes, and before the user file
// at the end; otherwise the lines are buffered and written 64 KB at a time.
void LimitLoop(bool lineByLine) {
  const int fd = open("USER.LST", O_RDWR);
  const int log = open("WENDLO.LOG", O_WRONLY | O_CREAT | O_APPEND, 0666);
  std::vector<uint8_t> block(1 << 20);
  const DosDate today = LocalToday();
  std::string lines;
  const auto flush = [&] {
    if (!lines.empty() && write(log, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) std::abort();
    lines.clear();
  };
  const auto runLine = [&](const char* text) {
    lines += text;
    if (lineByLine) flush();
  };
  struct stat logStat {};
  if (fstat(log, &logStat) == 0 && logStat.st_size == 0) {
    runLine(" \r\n");
    runLine("\xFE\xFE\xFE Wendlo - Version 1.10 - Log File\r\n");
  }
  runLine(" \r\n");
  runLine("12/22/2026 - 12:00:00 - Wendlo - Version 1.10 - Started!\r\n");
  runLine("12/22/2026 - 12:00:00 - AR Flag  : A\r\n");
  runLine("12/22/2026 - 12:00:00 - Age Req'd: 18\r\n");
  const size_t perBlock = block.size() / kRecord;
  off_t pushedTo = 0;
  bool linesSince = false;
  for (off_t at = 0;;) {
    if (lineByLine && linesSince && at - pushedTo >= static_cast<off_t>(wendlo::kPushBytes)) {
      fdatasync(log);
      sync_file_range(fd, pushedTo, at - pushedTo, SYNC_FILE_RANGE_WRITE);
      pushedTo = at;
      linesSince = false;
    }
    const ssize_t n = pread(fd, block.data(), perBlock * kRecord, at);
    if (n <= 0) break;
    for (size_t i = 0; (i + 1) * kRecord <= static_cast<size_t>(n); ++i) {
      const off_t position = at + static_cast<off_t>(i * kRecord);
      if (position == 0) continue;  // record 0
      UserRecord& record = *reinterpret_cast<UserRecord*>(block.data() + i * kRecord);
      const int age = ComputeAge(today, UnpackDate(BirthDateWord(record)));
      if (age < 18 || HasArFlag(record, 'A')) continue;
      GrantArFlag(record, 'A');
      if (pwrite(fd, record.data() + 509, 1, position + 509) != 1) std::abort();
      char line[128];
      const int length = std::snprintf(line, sizeof line, "12/22/2026 - 12:00:00 - %.*s #%ld - Age: %d * Given 'A' AR Flag\r\n",
                                       record[0] > 36 ? 36 : record[0], reinterpret_cast<char*>(record.data() + 1),
                                       static_cast<long>(position / static_cast<off_t>(kRecord)), age);
      lines.append(line, static_cast<size_t>(length));
      if (lineByLine || lines.size() >= (1 << 16)) flush();
      linesSince = true;
    }
    at += n;
  }
  if (lineByLine && linesSince) fdatasync(log);
  fdatasync(fd);
  runLine("12/22/2026 - 12:00:00 - Wendlo - Version 1.10 - Finished!\r\n");
  flush();
  fdatasync(log);
  close(log);
  close(fd);
}

void LimitLoop() { LimitLoop(true); }

// The least wendlo-undo's --apply has to do: the log's grant lines read, USER.LST read in
// 1 MiB blocks, and for each granted record whose user name is the logged one and which
// has the flag, the flag's byte written back and its line written, one write() each (the
// promise for a kill); both files synced.
void UndoLoop() {
  std::ifstream in("WENDLO.LOG", std::ios::binary);
  const std::string logText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Grant {
    uint32_t record;
    std::string name;
  };
  std::vector<Grant> grants;
  constexpr std::string_view kGiven = " * Given 'A' AR Flag";
  for (size_t at = 0; at < logText.size();) {
    size_t end = logText.find('\n', at);
    if (end == std::string::npos) end = logText.size();
    const std::string_view line(logText.data() + at, end - at);
    at = end + 1;
    if (line.size() < 24 || line.find(kGiven) == std::string_view::npos) continue;
    const size_t hash = line.rfind(" #", line.find(" - Age: "));
    grants.push_back({static_cast<uint32_t>(std::strtoul(line.data() + hash + 2, nullptr, 10)),
                      std::string(line.substr(24, hash - 24))});
  }
  const int fd = open("USER.LST", O_RDWR);
  const int log = open("WENDLO.LOG", O_WRONLY | O_APPEND);
  std::vector<uint8_t> block(1 << 20);
  const size_t perBlock = block.size() / kRecord;
  size_t g = 0;
  for (off_t at = 0; g < grants.size();) {
    const ssize_t n = pread(fd, block.data(), perBlock * kRecord, at);
    if (n <= 0) break;
    const auto first = static_cast<uint32_t>(at / static_cast<off_t>(kRecord));
    const auto records = static_cast<uint32_t>(static_cast<size_t>(n) / kRecord);
    for (; g < grants.size() && grants[g].record < first + records; ++g) {
      UserRecord& record = *reinterpret_cast<UserRecord*>(block.data() + (grants[g].record - first) * kRecord);
      if (UserName(record) != grants[g].name || !HasArFlag(record, 'A')) continue;
      RemoveArFlag(record, 'A');
      if (pwrite(fd, record.data() + 509, 1, static_cast<off_t>(grants[g].record) * static_cast<off_t>(kRecord) + 509) != 1) {
        std::abort();
      }
      char line[128];
      const int length = std::snprintf(line, sizeof line, "12/22/2026 - 12:00:00 - %s #%u * Taken back 'A' AR Flag\r\n",
                                       grants[g].name.c_str(), grants[g].record);
      if (write(log, line, static_cast<size_t>(length)) != length) std::abort();
    }
    at += n;
  }
  fdatasync(fd);
  fdatasync(log);
  close(log);
  close(fd);
}

// The least wendlo-preview A 18 has to do on the bench's boards (ASCII names that fit
// their columns, calendar dates of birth): USER.LST read in 1 MiB blocks, the age worked
// out as the record codec does, and the same table written, buffered.
void PreviewLoop() {
  static char output[1 << 16];
  std::setvbuf(stdout, output, _IOFBF, sizeof output);
  const int fd = open("USER.LST", O_RDONLY);
  std::vector<uint8_t> block(1 << 20);
  const DosDate today = LocalToday();
  std::printf(" Record  %-25s  %-22s  Age  Status\n", "User name", "Real name");
  unsigned long long records = 0, ofAge = 0, given = 0, have = 0;
  const size_t perBlock = block.size() / kRecord;
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, block.data(), perBlock * kRecord, at);
    if (n <= 0) break;
    for (size_t i = 0; (i + 1) * kRecord <= static_cast<size_t>(n); ++i, ++records) {
      if (at == 0 && i == 0) continue;  // record 0
      const UserRecord& record = *reinterpret_cast<const UserRecord*>(block.data() + i * kRecord);
      const int age = ComputeAge(today, UnpackDate(BirthDateWord(record)));
      if (age < 18) continue;
      const bool had = HasArFlag(record, 'A');
      ++ofAge;
      ++(had ? have : given);
      const std::string_view user = UserName(record), real = RealName(record);
      std::printf("%7llu  %-25.*s  %-22.*s  %3d  %s\n", records, static_cast<int>(user.size()), user.data(),
                  static_cast<int>(real.size()), real.data(), age, had ? "already has" : "would be given");
    }
    at += n;
  }
  close(fd);
  std::printf("\nFlag A, age 18, on %02u/%02u/%04u:\n", today.month, today.day, today.year);
  std::printf("  %llu users read (record 0, the board's own, is not counted)\n", records - 1);
  std::printf("  %llu users of age: %llu would be given the flag, %llu already have it\n", ofAge, given, have);
  std::fflush(stdout);
}

void BM_Limit(benchmark::State& state) { OverTheBoard(state, [] { LimitLoop(); }); }

void BM_Reference(benchmark::State& state) {
  OverTheBoard(state, [&] { ReferenceLoop(state.range(0) != 0); });
}

void BM_CreditDecode(benchmark::State& state) {
  std::array<uint8_t, 4000> screen{};
  for (auto _ : state) {
    DecodeCrunchedImage(CreditImage, screen, CreditImageLength);
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * CreditImageLength);
}

BENCHMARK(BM_Pass)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Limit)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Reference)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_CreditDecode);

// Keeps each benchmark's real time per iteration.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      seconds[run.benchmark_name()] = run.GetAdjustedRealTime() /
                                      (run.time_unit == benchmark::kMillisecond ? 1e3 : 1e9);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

struct ProgramFigures {
  size_t terminalBytes = 0;
  long peakKilobytes = 0;
  int exitCode = -1;
};

// The real binary on an 80 x 25 pseudo-terminal.
ProgramFigures RunOnTerminal(const char* binary, const fs::path& dir) {
  int master = -1;
  winsize size{25, 80, 0, 0};
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    execl(binary, binary, "A", "18", static_cast<char*>(nullptr));
    _exit(127);
  }
  ProgramFigures figures;
  char buffer[65536];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
    if (n > 0) figures.terminalBytes += static_cast<size_t>(n);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  close(master);
  figures.peakKilobytes = usage.ru_maxrss;
  figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return figures;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Timed {
  double seconds = 0;
  long peakKilobytes = 0;
  int exitCode = -1;
};

// One whole process in `dir`: the program (`binary`), or this benchmark as the limit
// loop; its output to a file, or to a pseudo-terminal, which is read to its end.
enum class Who : uint8_t { kProgram, kPromiseLoop, kLeastLoop };

Timed RunProcess(const char* binary, Who who, const fs::path& dir, bool onTerminal) {
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  pid_t pid;
  if (onTerminal) {
    winsize size{25, 80, 0, 0};
    pid = forkpty(&master, nullptr, nullptr, &size);
  } else {
    pid = fork();
  }
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!onTerminal) {
      const int out = open("OUTPUT.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      close(out);
    }
    setenv("TERM", "xterm", 1);
    if (who != Who::kProgram) {
      execl("/proc/self/exe", "pass_bench", who == Who::kPromiseLoop ? "--limit-loop" : "--least-loop",
            static_cast<char*>(nullptr));
    } else {
      execl(binary, binary, "A", "18", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  if (onTerminal) {
    char buffer[65536];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
    }
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Timed timed{Seconds(start), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  if (master >= 0) close(master);
  return timed;
}

// One whole process in `dir`, its output to OUTPUT.TXT: `args` (this benchmark itself
// when args[0] is empty).
Timed RunCommand(const std::vector<std::string>& args, const fs::path& dir) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int out = open("OUTPUT.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    close(out);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(args[0].empty() ? "/proc/self/exe" : args[0].c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return Timed{Seconds(start), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One row of the whole-process tables.
struct Figures {
  int users;
  std::string board, output;
  double program, least, promise;  // medians, seconds; promise < 0: no such loop
  double minToLeast, toLeast, minToPromise, toPromise;
};
std::vector<Figures> figures;  // of the sitting under way

std::string Thousands(long long n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void PrintFigures(const std::vector<Figures>& rows) {
  std::printf("| Board | Output | Program | Least work | Promise | Program / least | Program / promise |\n"
              "|---|---|---|---|---|---|---|\n");
  for (const Figures& f : rows) {
    std::printf("| %s, %s | %s | %.3f s | %.3f s | ", Thousands(f.users).c_str(), f.board.c_str(), f.output.c_str(),
                f.program, f.least);
    if (f.promise < 0) {
      std::printf(" | %.2f / %.2f | |\n", f.minToLeast, f.toLeast);
    } else {
      std::printf("%.3f s | %.2f / %.2f | %.2f / %.2f |\n", f.promise, f.minToLeast, f.toLeast, f.minToPromise,
                  f.toPromise);
    }
  }
  std::fflush(stdout);
}

// The program and the two loops on one board, in turn, `rounds` times; the board is put
// back before every run, untimed. The ratios are taken pair by pair (the program's run
// against the loops' runs of its round): min and median. On a terminal the program's
// documented pauses (2.5 s) are taken off its time. The loops are checked to leave the
// file as the program does.
void CompareWholeProcesses(const char* binary, const fs::path& dir, const fs::path& board,
                           const char* label, int users, bool onTerminal, int rounds, long& peak) {
  constexpr double kPauses = 2.5;
  std::vector<double> program, least, promise, toLeast, toPromise;
  for (int round = 0; round < rounds; ++round) {
    double seconds[3] = {};
    for (const Who who : {Who::kProgram, Who::kLeastLoop, Who::kPromiseLoop}) {
      fs::copy_file(board, dir / "USER.LST", fs::copy_options::overwrite_existing);
      fs::remove(dir / "WENDLO.LOG");
      // On the disk before the clock starts: the copy's writing is no run's.
      const int copy = open((dir / "USER.LST").c_str(), O_RDONLY);
      fsync(copy);
      close(copy);
      const Timed t = RunProcess(binary, who, dir, onTerminal);
      if (t.exitCode != 0) std::printf("  (exit code %d)\n", t.exitCode);
      if (round == 0) {
        if (who == Who::kProgram) {
          fs::copy_file(dir / "USER.LST", dir / "PROGRAM.LST", fs::copy_options::overwrite_existing);
        } else if (std::system(("cmp -s '" + (dir / "USER.LST").string() + "' '" + (dir / "PROGRAM.LST").string() + "'").c_str()) != 0) {
          std::printf("  a loop left another USER.LST than the program\n");
          std::abort();
        }
      }
      seconds[static_cast<int>(who)] = t.seconds - (who == Who::kProgram && onTerminal ? kPauses : 0);
      if (who == Who::kProgram && t.peakKilobytes > peak) peak = t.peakKilobytes;
    }
    program.push_back(seconds[0]);
    least.push_back(seconds[2]);
    promise.push_back(seconds[1]);
    toLeast.push_back(seconds[0] / seconds[2]);
    toPromise.push_back(seconds[0] / seconds[1]);
  }
  const auto least_of = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
  figures.push_back(Figures{users, label, onTerminal ? "terminal" : "redirected", Median(program), Median(least),
                            Median(promise), least_of(toLeast), Median(toLeast), least_of(toPromise),
                            Median(toPromise)});
  std::fprintf(stderr, "  %d, %s, %s: %.2f / %.2f to least work\n", users, label,
               onTerminal ? "terminal" : "redirected", least_of(toLeast), Median(toLeast));
}

// A companion and its loop in turn, `rounds` times, redirected; `prepare` puts the
// files back before each run, untimed. On the first round the loop is checked to leave
// the companion's USER.LST and, with `sameOutput`, to write its output.
void CompareCompanion(const char* label, int users, const fs::path& dir, const std::function<void()>& prepare,
                      const std::vector<std::string>& program, const char* loopFlag, bool sameOutput, int rounds) {
  std::vector<double> programTimes, loopTimes, ratios;
  for (int round = 0; round < rounds; ++round) {
    double seconds[2] = {};
    for (int who = 0; who < 2; ++who) {
      prepare();
      const int copy = open((dir / "USER.LST").c_str(), O_RDONLY);
      fsync(copy);
      close(copy);
      const Timed t = RunCommand(who == 0 ? program : std::vector<std::string>{"", loopFlag}, dir);
      if (t.exitCode != 0) std::printf("  (exit code %d)\n", t.exitCode);
      seconds[who] = t.seconds;
      if (round != 0) continue;
      for (const char* file : {"USER.LST", "OUTPUT.TXT"}) {
        if (std::strcmp(file, "OUTPUT.TXT") == 0 && !sameOutput) continue;
        const fs::path kept = dir / (std::string("PROGRAM.") + file);
        if (who == 0) {
          fs::copy_file(dir / file, kept, fs::copy_options::overwrite_existing);
        } else if (std::system(("cmp -s '" + (dir / file).string() + "' '" + kept.string() + "'").c_str()) != 0) {
          std::printf("  the %s loop left another %s than %s\n", label, file, program[0].c_str());
          std::abort();
        }
      }
    }
    programTimes.push_back(seconds[0]);
    loopTimes.push_back(seconds[1]);
    ratios.push_back(seconds[0] / seconds[1]);
  }
  const double least = *std::min_element(ratios.begin(), ratios.end());
  figures.push_back(Figures{users, label, "redirected", Median(programTimes), Median(loopTimes), -1, least,
                            Median(ratios), 0, 0});
  std::fprintf(stderr, "  %d, %s: %.2f / %.2f to its loop\n", users, label, least, Median(ratios));
}

constexpr const char* kHoldsHeading =
    "| Board | Holds | Median | 90th percentile | 99th percentile | Longest | Most CPU | Over 1 ms (switched out) |\n"
    "|---|---|---|---|---|---|---|---|\n";

// Record-lock holds of whole runs in-process (pauses instant, the terminal presenter
// writing to /dev/null) on one board, put back before each of three runs.
void LockHolds(const char* label, int users, const fs::path& dir, const fs::path& board,
               std::vector<std::string>& rows) {
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  const int sink = open("/dev/null", O_WRONLY);
  lockHolds.clear();
  for (int run = 0; run < 3; ++run) {
    fs::copy_file(board, dir / "USER.LST", fs::copy_options::overwrite_existing);
    fs::remove(dir / "WENDLO.LOG");
    // The copy (and the bench's boards before it) written out first: a night's board is
    // on the disk already, not gigabytes of dirty pages whose writeback throttles every
    // page the run dirties meanwhile.
    sync();
    if (RunInProcess(sink, true) != 0) std::abort();
  }
  close(sink);
  fs::current_path(home);
  std::vector<TimedLocks::Hold> holds;
  holds.swap(lockHolds);
  std::sort(holds.begin(), holds.end());
  const auto at = [&](double q) {
    return holds[std::min(holds.size() - 1, static_cast<size_t>(q * holds.size()))].microseconds;
  };
  // Of the holds over 1 ms: how many, how many the thread was switched out in, and the
  // most CPU time any hold had.
  int over = 0, switchedOver = 0;
  double mostCpu = 0;
  for (const TimedLocks::Hold& hold : holds) {
    mostCpu = std::max(mostCpu, hold.cpuMicroseconds);
    if (hold.microseconds <= 1000) continue;
    ++over;
    if (hold.switched) ++switchedOver;
  }
  char row[320];
  std::snprintf(row, sizeof row, "| %s, %s | %s | %.0f µs | %.0f µs | %.0f µs | %.0f µs | %.0f µs | %d (%d) |",
                Thousands(users).c_str(), label, Thousands(static_cast<long long>(holds.size())).c_str(), at(0.5),
                at(0.9), at(0.99), holds.back().microseconds, mostCpu, over, switchedOver);
  rows.push_back(row);
  // Given back to the system: a child forked later counts this process's pages in its
  // peak memory until its exec.
  std::vector<TimedLocks::Hold>().swap(holds);
  malloc_trim(0);
}

// The machine the figures are from, as the tables' heading says it.
std::string Machine() {
  std::ifstream cpu("/proc/cpuinfo");
  std::string line, model = "an unknown processor";
  while (std::getline(cpu, line)) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname host{};
  uname(&host);
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " processors, " + host.sysname + " " +
         host.release + " " + host.machine;
}

// Every table of doc/performance.md's "Whole processes", `sittings` times over.
void WholeProcesses(const char* binary, const std::vector<int>& sizes, int sittings) {
  // A child's peak memory counts what it shares with this process until its exec: the
  // heap the benchmarks above freed goes back to the system first.
  malloc_trim(0);
  std::time_t now = std::time(nullptr);
  char day[32];
  std::strftime(day, sizeof day, "%d %B %Y", std::localtime(&now));
  std::printf("Measured on %s, %s, by `pass_bench --whole` (%s), %d sitting%s.\n", Machine().c_str(), day, binary,
              sittings, sittings == 1 ? "" : "s");
  std::vector<std::vector<Figures>> all;
  std::vector<std::string> holds, memory;
  for (int sitting = 0; sitting < sittings; ++sitting) {
    figures.clear();
    for (const int users : sizes) {
      const int rounds = users > 1000000 ? 5 : 7;
      long peak = 0;
      for (const int thirds : {1, 2}) {
        const Scratch s(users, thirds);
        // The board's making left heap behind, which a child would count until its exec.
        malloc_trim(0);
        const char* label = thirds == 1 ? "a third granted" : "two thirds granted";
        for (const bool onTerminal : {false, true}) {
          CompareWholeProcesses(binary, s.dir, s.dir / "BOARD.ORG", label, users, onTerminal, rounds, peak);
        }
        if (sitting == 0) LockHolds(label, users, s.dir, s.dir / "BOARD.ORG", holds);
        if (thirds != 1) continue;
        // The preview of that board, and the undo of the program's run on it.
        const fs::path programs = fs::path(binary).parent_path();
        CompareCompanion(
            "preview", users, s.dir,
            [&] { fs::copy_file(s.dir / "BOARD.ORG", s.dir / "USER.LST", fs::copy_options::overwrite_existing); },
            {(programs / "wendlo-preview").string(), "A", "18"}, "--preview-loop", true, rounds);
        s.Reset();
        if (RunProcess(binary, Who::kProgram, s.dir, false).exitCode != 0) std::abort();
        fs::copy_file(s.dir / "USER.LST", s.dir / "GRANTED.LST", fs::copy_options::overwrite_existing);
        fs::copy_file(s.dir / "WENDLO.LOG", s.dir / "GRANTED.LOG", fs::copy_options::overwrite_existing);
        CompareCompanion(
            "undo --apply", users, s.dir,
            [&] {
              fs::copy_file(s.dir / "GRANTED.LST", s.dir / "USER.LST", fs::copy_options::overwrite_existing);
              fs::copy_file(s.dir / "GRANTED.LOG", s.dir / "WENDLO.LOG", fs::copy_options::overwrite_existing);
            },
            {(programs / "wendlo-undo").string(), "last", "--apply"}, "--undo-loop", false, rounds);
        // The same board the morning after: every user of age has the flag. Its runs are
        // short, so they get three times the rounds.
        s.Reset();
        if (RunProcess(binary, Who::kLeastLoop, s.dir, false).exitCode != 0) std::abort();
        fs::copy_file(s.dir / "USER.LST", s.dir / "UPTODATE.ORG", fs::copy_options::overwrite_existing);
        for (const bool onTerminal : {false, true}) {
          CompareWholeProcesses(binary, s.dir, s.dir / "UPTODATE.ORG", "up to date", users, onTerminal, 3 * rounds,
                                peak);
        }
        if (sitting == 0) LockHolds("up to date", users, s.dir, s.dir / "UPTODATE.ORG", holds);
      }
      if (sitting == 0) memory.push_back(Thousands(users) + " users " + std::to_string(peak / 1024) + "." +
                                         std::to_string(peak % 1024 * 10 / 1024) + " MiB");
    }
    all.push_back(figures);
    std::printf("\nSitting %d (times are medians, ratios min / median of the rounds):\n\n", sitting + 1);
    PrintFigures(figures);
  }
  std::printf("\nThe program's peak memory:");
  for (size_t i = 0; i < memory.size(); ++i) std::printf("%s %s", i == 0 ? "" : ",", memory[i].c_str());
  std::printf(".\n\nRecord-lock holds, in-process, three runs on each board (from the lock's return to the\n"
              "unlock's call); the most CPU time the thread had in any hold, and the holds over 1 ms\n"
              "(in brackets those in which the thread was switched out):\n\n%s", kHoldsHeading);
  for (const auto& row : holds) std::printf("%s\n", row.c_str());
  if (all.size() < 2) return;
  std::printf("\nHow far the sittings differed, the median ratio to least work (to its loop for the\n"
              "companions) in each:\n\n| Board | Output |");
  for (size_t k = 0; k < all.size(); ++k) std::printf(" Sitting %zu |", k + 1);
  std::printf(" Largest difference |\n|---|---|");
  for (size_t k = 0; k <= all.size(); ++k) std::printf("---|");
  std::printf("\n");
  double largest = 0;
  for (size_t i = 0; i < all[0].size(); ++i) {
    std::printf("| %s, %s | %s |", Thousands(all[0][i].users).c_str(), all[0][i].board.c_str(), all[0][i].output.c_str());
    double low = all[0][i].toLeast, high = low;
    for (const auto& sitting : all) {
      std::printf(" %.2f |", sitting[i].toLeast);
      low = std::min(low, sitting[i].toLeast);
      high = std::max(high, sitting[i].toLeast);
    }
    std::printf(" %.2f |\n", high - low);
    largest = std::max(largest, high - low);
  }
  std::printf("\nThe largest difference between sittings: %.2f.\n", largest);
}

long AllocationsOfARun(const Scratch& s) {
  const int sink = open("/dev/null", O_WRONLY);
  const fs::path home = fs::current_path();
  fs::current_path(s.dir);
  s.Reset();
  const long before = allocations;
  RunInProcess(sink);
  const long made = allocations - before;
  fs::current_path(home);
  close(sink);
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--limit-loop") == 0 || std::strcmp(argv[1], "--least-loop") == 0)) {
    LimitLoop(std::strcmp(argv[1], "--limit-loop") == 0);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--undo-loop") == 0) {
    UndoLoop();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--preview-loop") == 0) {
    PreviewLoop();
    return 0;
  }
  // One of the whole-process boards, to profile a run on:
  //   pass_bench --board USERS third|two-thirds|up-to-date DIR   (writes DIR/USER.LST)
  if (argc == 5 && std::strcmp(argv[1], "--board") == 0) {
    const std::string kind = argv[3];
    const int thirds = kind == "two-thirds" ? 2 : 1;
    if (kind != "third" && kind != "two-thirds" && kind != "up-to-date") return 2;
    const Scratch s(std::atoi(argv[2]), thirds);
    s.Reset();
    if (kind == "up-to-date" && RunProcess(nullptr, Who::kLeastLoop, s.dir, false).exitCode != 0) return 1;
    fs::copy_file(s.dir / "USER.LST", fs::path(argv[4]) / "USER.LST", fs::copy_options::overwrite_existing);
    return 0;
  }
  // The record-lock holds alone, on the boards with a third and two thirds granted and
  // up to date, as the whole-process tables give them:
  //   pass_bench --lock-holds USERS
  if (argc == 3 && std::strcmp(argv[1], "--lock-holds") == 0) {
    const int users = std::atoi(argv[2]);
    std::vector<std::string> rows;
    for (const int thirds : {1, 2}) {
      const Scratch s(users, thirds);
      LockHolds(thirds == 1 ? "a third granted" : "two thirds granted", users, s.dir, s.dir / "BOARD.ORG", rows);
      if (thirds != 1) continue;
      s.Reset();
      if (RunProcess(nullptr, Who::kLeastLoop, s.dir, false).exitCode != 0) return 1;
      fs::copy_file(s.dir / "USER.LST", s.dir / "UPTODATE.ORG", fs::copy_options::overwrite_existing);
      LockHolds("up to date", users, s.dir, s.dir / "UPTODATE.ORG", rows);
    }
    std::printf("%s", kHoldsHeading);
    for (const auto& row : rows) std::printf("%s\n", row.c_str());
    return 0;
  }
  // The whole-process comparison alone, of this build's program or another:
  //   pass_bench --whole [PROGRAM] [--users N,N,...] [--sittings N]   (200000,2000000,4000000; 1)
  if (argc >= 2 && std::strcmp(argv[1], "--whole") == 0) {
    const char* program = WENDLO_BINARY;
    std::vector<int> sizes = {200000, 2000000, 4000000};
    int sittings = 1;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--sittings") == 0 && i + 1 < argc) {
        sittings = std::atoi(argv[++i]);
      } else if (std::strcmp(argv[i], "--users") == 0 && i + 1 < argc) {
        sizes.clear();
        for (const char* at = argv[++i]; *at != 0;) {
          char* end = nullptr;
          sizes.push_back(static_cast<int>(std::strtol(at, &end, 10)));
          at = *end == ',' ? end + 1 : end;
        }
      } else {
        program = argv[i];
      }
    }
    WholeProcesses(program, sizes, sittings);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  const double pass = collector.seconds["BM_Pass/min_time:3.000/real_time"];
  const double withLog = collector.seconds["BM_Reference/1/min_time:3.000/real_time"];
  const double plain = collector.seconds["BM_Reference/0/min_time:3.000/real_time"];
  const double limit = collector.seconds["BM_Limit/min_time:3.000/real_time"];
  std::printf("\nPass over %d users: %.0f records/s\n", kUsers, (kUsers + 1) / pass);
  std::printf("  time against the limit loop (1 MiB reads, grants, syncs): %.2f\n", pass / limit);
  if (!lockHolds.empty()) {
    std::sort(lockHolds.begin(), lockHolds.end());
    std::printf("  lock hold: median %.0f us, longest %.0f us (%zu holds)\n", lockHolds[lockHolds.size() / 2].microseconds,
                longestLockHold, lockHolds.size());
  }
  std::fflush(stdout);
  std::printf("  throughput against the reference loop with log lines:    %.2f\n", withLog / pass);
  std::printf("  throughput against the reference loop without log lines: %.2f\n", plain / pass);

  const Scratch small(1000);
  std::printf("\nHeap allocations of a whole run: 1,000 users %ld, %d users %ld\n",
              AllocationsOfARun(small), kUsers, AllocationsOfARun(Big()));

  const char* binary = WENDLO_BINARY;
  small.Reset();
  const ProgramFigures few = RunOnTerminal(binary, small.dir);
  Big().Reset();
  const ProgramFigures many = RunOnTerminal(binary, Big().dir);
  std::printf("\nThe program on a terminal (exit codes %d and %d):\n", few.exitCode, many.exitCode);
  std::printf("  bytes written: 1,000 users %zu, %d users %zu, ratio %.2f\n", few.terminalBytes,
              kUsers, many.terminalBytes, static_cast<double>(many.terminalBytes) / few.terminalBytes);
  std::printf("  peak memory:   1,000 users %ld KiB, %d users %ld KiB, ratio %.2f\n",
              few.peakKilobytes, kUsers, many.peakKilobytes,
              static_cast<double>(many.peakKilobytes) / few.peakKilobytes);
  WholeProcesses(binary, {200000, 2000000}, 1);
  return 0;
}
