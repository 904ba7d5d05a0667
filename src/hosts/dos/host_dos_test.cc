// The DOS host's own code (its services, its screen, its break and critical-error
// handling) on a scripted machine: the paths DOSBox cannot show.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "hosts/dos/dos_services.h"
#include "platform/console.h"
#include "platform/host_dos.h"
#include "platform/host_terminal.h"
#include "platform/interrupt.h"
#include "platform/record_file.h"
#include "run/run_sequence.h"
#include "board/user_record.h"
#include "board/version.h"
#include "testing/scripted_machine.h"

namespace wendlo::dos {
namespace {

std::vector<uint8_t> Record(const std::string& name, PackedDate birth, const std::string& flags = "") {
  std::vector<uint8_t> r(kUserRecordSize, 0x20);
  r[0] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), r.begin() + 1);
  r[kRealNameOffset] = 0;
  r[kBirthDateOffset] = static_cast<uint8_t>(birth & 0xFF);
  r[kBirthDateOffset + 1] = static_cast<uint8_t>(birth >> 8);
  for (int i = 0; i < 4; ++i) r[kArFlagsOffset + i] = 0;
  for (const char c : flags) r[kArFlagsOffset + c / 8 - 8] |= static_cast<uint8_t>(1 << (c % 8));
  return r;
}

// The sysop, then `users` users of age who have flag A: a night after the first.
std::vector<uint8_t> UpToDateBoard(int users) {
  std::vector<uint8_t> bytes = Record("SYSOP", 0);
  for (int i = 0; i < users; ++i) {
    const auto user = Record("OLD", PackDate(1950, 1, 1), "A");
    bytes.insert(bytes.end(), user.begin(), user.end());
  }
  return bytes;
}

struct DosHost : ::testing::Test {
  ScriptedMachine* m = nullptr;
  Console console;
  int exitCode = -1;

  void SetUp() override {
    ResetMachine();
    ClearInterrupt();
    WendloBreakFlag = 0;
    m = &Machine();
    std::vector<uint8_t> board;
    for (const auto& r : {Record("SYSOP", 0), Record("JANE", PackDate(1975, 3, 15)),
                          Record("KID", PackDate(2015, 1, 1)), Record("OLD", PackDate(1950, 1, 1), "A")}) {
      board.insert(board.end(), r.begin(), r.end());
    }
    m->files["USER.LST"].bytes = board;
  }
  void TearDown() override { SetInterruptPoll(nullptr); }

  int Run(std::string_view tail = "A 18") {
    InstallInterruptHandlers();
    {
      const auto host = MakeHostDos();
      const auto terminal = MakeHostTerminal(false);
      InitConsole(console, *terminal);
      RunState run(console, *host);
      RunEnding ending;
      exitCode = RunProgram(run, tail, ending);
    }
    RestoreVectors();
    return exitCode;
  }

  // The text screen as the machine shows it.
  std::string Screen(bool monochrome = false) const {
    Console shown;
    const auto& video = monochrome ? m->monochromeText : m->colourText;
    std::copy(video.begin(), video.end(), shown.video.begin());
    return ScreenText(shown);
  }
  // WENDLO.LOG as the run left it on the machine.
  std::string Log() const {
    const auto& bytes = m->files.at("WENDLO.LOG").bytes;
    return std::string(bytes.begin(), bytes.end());
  }
  long Calls(const std::string& prefix) const {
    return std::count_if(m->journal.begin(), m->journal.end(),
                         [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  }
  bool Granted(size_t record, char flag = 'A') const {
    return (m->files.at("USER.LST").bytes[record * kUserRecordSize + kArFlagsOffset + flag / 8 - 8] &
            (1 << (flag % 8))) != 0;
  }
};

TEST_F(DosHost, AsDosBoxAnswersNoShareNoLocksAndTheVectorsGoBack) {
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Granted(1));
  EXPECT_FALSE(Granted(2));
  EXPECT_EQ(Calls("3D 02 USER.LST"), 2);  // the existence test and the pass, compatibility mode
  EXPECT_EQ(Calls("5C"), 0);
  EXPECT_EQ(Calls("68"), 2);  // both files committed (DOS 5.0 has 68h)
  EXPECT_NE(Screen().find("Ostrivane - Version " WENDLO_VERSION), std::string::npos);  // the credit panel
  EXPECT_EQ(m->cursorRow, 23);
  EXPECT_EQ(m->cursorColumn, 1);
  EXPECT_EQ(m->bells, 2);  // "Share Not Detected!"
  // The three vectors were set to the program's handlers and given back.
  EXPECT_EQ(Calls("25 1B"), 2);
  EXPECT_EQ(Calls("25 23"), 2);
  EXPECT_EQ(Calls("25 24"), 2);
  for (const uint8_t v : {0x1B, 0x23, 0x24}) {
    EXPECT_EQ(m->vectors[v], std::make_pair(uint16_t{0xF000}, static_cast<uint16_t>(0x1000 + v)));
  }
}

TEST_F(DosHost, ShareLoadedOpensSharedAndLocksTheRecords) {
  m->shareAl = 0xFF;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Calls("3D 42 USER.LST"), 2);
  EXPECT_EQ(Calls("3D 02 WENDLO.LOG"), 1);  // the log keeps compatibility mode
  // Records 1 to 3 in one window: locked, JANE's line written, then her flag byte (read
  // again first), unlocked.
  const std::vector<std::string> locks(std::find(m->journal.begin(), m->journal.end(), "5C00 585 1755"),
                                       m->journal.end());
  const auto at = [&](const std::string& entry) { return std::find(locks.begin(), locks.end(), entry) - locks.begin(); };
  ASSERT_LT(at("5C01 585 1755"), static_cast<long>(locks.size()));
  EXPECT_LT(at("40 63 WENDLO.LOG"), at("40 1 USER.LST"));
  EXPECT_LT(at("40 1 USER.LST"), at("5C01 585 1755"));
  EXPECT_EQ(m->bells, 0);
}

// SHARE answers, but its locks do not: the files stay open shared (42h) and the run
// completes without locks, as without SHARE, silently (the status lines are fixed).
TEST_F(DosHost, AShareWithoutLocksIsWorkedOnWithoutThem) {
  m->shareAl = 0xFF;
  m->noLockFunction = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Granted(1));
  EXPECT_EQ(Calls("3D 42 USER.LST"), 2);
  EXPECT_EQ(Calls("5C00"), 1);  // the first window's lock answers error 1; no more are asked
  EXPECT_EQ(Calls("5C01"), 0);
  EXPECT_NE(Log().find("Finished!"), std::string::npos);
}

// The date and Ctrl-C are asked of DOS by the tick, not by the record: while the clock
// stands still in the pass (it moves only in the pauses' time slices), 400 users ask no
// more than 40; when a second passes at every look at the clock, every record asks the
// date again.
TEST_F(DosHost, TheDateAndCtrlCAreAskedByTheClockNotEveryRecord) {
  const auto asked = [&](int users, uint32_t ticksPerRead) {
    SetUp();
    m->ticksPerRead = ticksPerRead;
    m->ticksPerSlice = 1;
    m->files["USER.LST"].bytes = UpToDateBoard(users);
    EXPECT_EQ(Run(), 0);
    return std::pair{m->dateCalls, m->inputChecks};
  };
  EXPECT_EQ(asked(400, 0), asked(40, 0));
  EXPECT_GE(asked(400, kTicksPerSecond).first - asked(40, kTicksPerSecond).first, 360);
}

// What the pass asks of DOS per record on the board of a night after the first: every
// user of age has the flag. With SHARE, a window costs a look at the length, a look at
// the log's name, a lock, its reads, an unlock and the date; windows that give no flag
// grow, the length is one call and reads that follow each other need no seek: 0.66 a
// record (2.25 with fixed 4-record windows and a three-call length).
TEST_F(DosHost, AnUpToDateBoardCostsWellUnderOneServiceARecord) {
  m->shareAl = 0xFF;
  const auto servicesOfARun = [&](int users) {
    SetUp();
    m->shareAl = 0xFF;
    m->files["USER.LST"].bytes = UpToDateBoard(users);
    EXPECT_EQ(Run(), 0);
    return m->services[0x21] + m->services[0x2F] + m->services[0x15];
  };
  constexpr int kUsers = 400;
  const double perRecord = static_cast<double>(servicesOfARun(kUsers) - servicesOfARun(0)) / kUsers;
  RecordProperty("services_per_record", std::to_string(perRecord));
  EXPECT_LT(perRecord, 1.0);
}

// A window's look at the length and the seek to its first record are one move from the
// end, by the length last looked at; so is the move to a grant's byte. When another
// program has grown or cut the file since, the move lands elsewhere and the length is
// looked at again. Grown, the byte still goes to JANE's record and nowhere else; cut short
// of her flag, nothing is written and the run stops (error 100) with the file as short as
// it was left.
TEST_F(DosHost, AWindowAndAGrantFindTheFileAsItIsWhenAnotherProgramResizedIt) {
  const std::vector<uint8_t> board = m->files["USER.LST"].bytes;
  const auto appended = Record("NEW", PackDate(1960, 1, 1), "A");
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    int exitCode;
  };
  const Case cases[] = {
      {"grown", [&](std::vector<uint8_t>& b) { b.insert(b.end(), appended.begin(), appended.end()); }, 0},
      {"cut", [](std::vector<uint8_t>& b) { b.resize(kUserRecordSize + 1); }, 100},
      {"as looked at", [](std::vector<uint8_t>&) {}, 0},
  };
  // The moves from the end, as DOS takes them in CX:DX: to record 1 (the first window),
  // and to JANE's flag byte.
  const auto fromEnd = [&](uint32_t offset) { return offset - static_cast<uint32_t>(board.size()); };
  const struct {
    const char* what;
    uint32_t move;
  } moves[] = {{"the window's look", fromEnd(kUserRecordSize)},
               {"the grant's move", fromEnd(kUserRecordSize + kArFlagsOffset)}};
  for (const auto& move : moves)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " before " + move.what);
      SetUp();
      bool changed = false;
      m->beforeDosCall = [&](ScriptedMachine& machine, const Registers& r) {
        if (changed || r.ah() != 0x42 || r.al() != 2 ||
            (static_cast<uint32_t>(r.cx()) << 16 | r.dx()) != move.move) {
          return;
        }
        changed = true;
        c.change(machine.files["USER.LST"].bytes);
      };
      std::vector<uint8_t> expected = board;
      c.change(expected);
      if (c.exitCode == 0) expected[kUserRecordSize + kArFlagsOffset] |= 1 << ('A' % 8);
      EXPECT_EQ(Run(), c.exitCode);
      EXPECT_TRUE(changed);
      EXPECT_EQ(m->files["USER.LST"].bytes, expected);
    }
}

// A write DOS answers short (a full disk) is error 101. The grant's line goes first: a
// line that does not go leaves no flag and no part of itself; a byte that does not go
// leaves the file as it was, and the line for a flag the next run gives again.
TEST_F(DosHost, AWriteMovingNothingIsADiskWriteError) {
  const std::vector<uint8_t> board = m->files["USER.LST"].bytes;
  for (const char* full : {"USER.LST", "WENDLO.LOG"}) {
    SCOPED_TRACE(full);
    SetUp();
    m->files["WENDLO.LOG"].bytes = {};
    const bool logFull = std::string(full) == "WENDLO.LOG";
    // The log is full from the pass's open of USER.LST (its second) on.
    m->beforeDosCall = [&](ScriptedMachine& machine, const Registers&) {
      if (Calls("3D 02 USER.LST") == (logFull ? 2 : 0)) machine.fullDiskFile = full;
    };
    EXPECT_EQ(Run(), 101);
    EXPECT_FALSE(Granted(1));
    EXPECT_EQ(Log().find("JANE") != std::string::npos, !logFull);
    EXPECT_EQ(m->files["USER.LST"].bytes, board);
  }
  // Room left for a part of the grant's line: that part is cut again, and the log ends
  // with the last whole line before it.
  SetUp();
  m->files["WENDLO.LOG"].bytes = {};
  m->beforeDosCall = [&](ScriptedMachine& machine, const Registers&) {
    if (Calls("3D 02 USER.LST") == 2 && machine.fullDiskFile.empty()) {
      machine.fullDiskFile = "WENDLO.LOG";
      machine.fullDiskRoom = 30;
    }
  };
  EXPECT_EQ(Run(), 101);
  EXPECT_FALSE(Granted(1));
  const std::string log = Log();
  EXPECT_EQ(log.find("JANE"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("Age Req'd: 18\r\n")) << log;
  // The disk full for that one write only: the reason and Halted! follow, whole.
  SetUp();
  m->files["WENDLO.LOG"].bytes = {};
  m->beforeDosCall = [&](ScriptedMachine& machine, const Registers&) {
    if (Calls("3D 02 USER.LST") == 2 && !machine.fullDiskOnce) {
      machine.fullDiskFile = "WENDLO.LOG";
      machine.fullDiskRoom = 30;
      machine.fullDiskOnce = true;
    }
  };
  EXPECT_EQ(Run(), 101);
  EXPECT_FALSE(Granted(1));
  const std::string halted = Log();
  EXPECT_EQ(halted.find("JANE"), std::string::npos) << halted;
  EXPECT_NE(halted.find("Age Req'd: 18\r\n"), std::string::npos) << halted;
  const size_t reason = halted.find(" - Runtime error 101 at LogLine.Write.\r\n");
  ASSERT_NE(reason, std::string::npos) << halted;
  EXPECT_EQ(halted.find("\r\n", reason) + 2, halted.rfind("\r\n", halted.size() - 3) + 2) << halted;
  EXPECT_TRUE(halted.ends_with(" - Halted!\r\n")) << halted;
}

// DOS 3.0 to 3.2 lack function 68h: both files are committed by closing a duplicate of
// their handles, so that exit 0 still means they are on the disk.
TEST_F(DosHost, BeforeDos33TheCommitClosesADuplicate) {
  m->versionMajor = 3;
  m->versionMinor = 0;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Granted(1));
  const auto& j = m->journal;
  EXPECT_EQ(std::count(j.begin(), j.end(), "68"), 0);
  // USER.LST's and the log's, each followed by the duplicate's close.
  long duplicates = 0;
  for (size_t i = 0; i + 1 < j.size(); ++i) {
    if (j[i] == "45") {
      ++duplicates;
      EXPECT_EQ(j[i + 1], "3E");
    }
  }
  EXPECT_EQ(duplicates, 2);
  EXPECT_NE(Log().find("Finished!"), std::string::npos);
}

TEST_F(DosHost, DesqviewWithoutShareStops) {
  m->desqviewAl = 0x00;
  m->desqviewBx = 0x0234;
  EXPECT_EQ(Run(), 1);
  const std::string screen = Screen();
  EXPECT_NE(screen.find("■ DesqView 2.52 Detected"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Share MUST be loaded for this program to operate"), std::string::npos);
  EXPECT_FALSE(Granted(1));
  EXPECT_EQ(m->files.count("WENDLO.LOG"), 0u);
}

TEST_F(DosHost, AnOs2DosBoxIsReported) {
  m->versionMajor = 20;
  m->versionMinor = 30;
  m->shareAl = 0xFF;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Granted(1));
  // The start-up screen is gone by now; the probe's answer is what the run saw: 2.30.
  EXPECT_EQ(QueryOs2Version(*MakeHostDos()), 2 * 256 + 30);
}

// The tick count at which the pass first asks for record 1's lock, from a dry run of
// the same machine: midnight is placed relative to it, inside the wait.
struct DryRun : DosHost {
  void TestBody() override {}
};

uint64_t FirstLockAttempt() {
  DryRun dry;
  dry.SetUp();
  dry.m->shareAl = 0xFF;
  dry.m->held.push_back({"USER.LST", 585, 585, 5});
  dry.Run();
  const uint64_t at = dry.m->held[0].firstAttempt;
  dry.TearDown();
  return at;
}

TEST_F(DosHost, ALockHeldAcrossMidnightIsWaitedFor) {
  const uint64_t attempt = FirstLockAttempt();
  SetUp();
  m->shareAl = 0xFF;
  m->ticks = static_cast<uint32_t>(kTicksPerDay - attempt - 20);  // midnight 20 ticks into the wait
  m->held.push_back({"USER.LST", 585, 585, 60});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Granted(1));
  EXPECT_EQ(m->held[0].firstAttempt, attempt);
  EXPECT_EQ(m->midnights, 1);
  EXPECT_GT(m->midnightAt, m->held[0].firstAttempt);
  EXPECT_LT(m->midnightAt, m->held[0].firstAttempt + 60);
}

TEST_F(DosHost, ALockHeldForGoodEndsWithThirtyThreeAfterTenSeconds) {
  const uint64_t attempt = FirstLockAttempt();
  SetUp();
  m->shareAl = 0xFF;
  m->ticks = static_cast<uint32_t>(kTicksPerDay - attempt - 50);  // midnight inside the wait
  m->held.push_back({"USER.LST", 585, 585, 0});
  EXPECT_EQ(Run(), 33);
  ASSERT_EQ(m->midnights, 1);
  EXPECT_GT(m->midnightAt, m->held[0].firstAttempt);
  // The wait: 10 s of ticks (182), counted across midnight, then the ending's few reads.
  const uint64_t waited = m->elapsed - m->held[0].firstAttempt;
  EXPECT_GE(waited, 182u);
  EXPECT_LT(waited, 230u);
  EXPECT_NE(Screen().find("Runtime error 33 at UserFilePass.Lock."), std::string::npos);
}

// A lock another program holds is asked for again once a tick, not as fast as the loop
// goes, and the time between is given to the other programs: INT 2Fh AX 1680h, and
// INT 15h AX 1000h under DESQview. (Here the clock moves only as slices are given.)
TEST_F(DosHost, ALockWaitAsksOnceATickAndGivesItsTimeSlices) {
  for (const bool desqview : {false, true}) {
    SCOPED_TRACE(desqview ? "DESQview" : "no DESQview");
    SetUp();
    m->shareAl = 0xFF;
    if (desqview) m->desqviewAl = 0x00;
    m->ticksPerRead = 0;
    m->ticksPerSlice = 1;
    m->held.push_back({"USER.LST", 585, 585, 8});  // let go 8 ticks after the first try
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Granted(1));
    const auto& j = m->journal;
    const long slices = std::count(j.begin(), j.end(), "2F 1680");
    const long pauses = std::count(j.begin(), j.end(), "15 1000");
    long attempts = 0;
    for (const auto& e : j) attempts += e.rfind("5C00 585 585", 0) == 0;
    EXPECT_GE(attempts, 8);
    EXPECT_LE(attempts, 10);  // once a tick: the first try, eight ticks, the one that takes it
    EXPECT_GE(slices, 8);
    EXPECT_EQ(pauses, desqview ? slices : 0);
  }
}

TEST_F(DosHost, ACriticalErrorFailsTheCallWithItsExtendedError) {
  m->failReadNumber = 2;  // record 1's read: the drive is not ready
  EXPECT_EQ(Run(), 21);
  EXPECT_NE(Screen().find("Runtime error 21 at UserFilePass.Read."), std::string::npos) << Screen();
  EXPECT_NE(Log().find("Runtime error 21 at UserFilePass.Read.\r\n"), std::string::npos);
}

TEST_F(DosHost, AMonochromeAdapterGetsTheScreenAtB000) {
  m->videoMode = 7;
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(Screen(true).find("Ostrivane - Version " WENDLO_VERSION), std::string::npos);
  EXPECT_TRUE(std::all_of(m->colourText.begin(), m->colourText.end(), [](uint8_t b) { return b == 0; }));
  // Only what an MDA shows: bright, normal, nothing, reverse; never its underline (01h,
  // 09h). The credit panel's light blue and light grey text are bright and normal.
  for (size_t i = 1; i < m->monochromeText.size(); i += 2) {
    const uint8_t attr = m->monochromeText[i];
    EXPECT_TRUE(attr == 0x00 || attr == 0x07 || attr == 0x0F || attr == 0x70) << i << " " << int{attr};
  }
}

// The screen is cleared on the background it had when the program started (the
// colours under the cursor), not on black, until the program sets one itself.
TEST_F(DosHost, TheScreenKeepsTheBackgroundItStartedWith) {
  m->attributeUnderCursor = 0x1E;  // yellow on blue
  EXPECT_EQ(Run(""), 1);          // the usage alert: no background of the program's own
  for (size_t i = 1; i < m->colourText.size(); i += 2) {
    ASSERT_EQ(m->colourText[i] >> 4, 1) << i;
  }
}

TEST_F(DosHost, CtrlCIsTakenAtAnInterruptPoint) {
  // DOS is asked at interrupt points and through pauses, once a tick: the 30th look comes
  // in the pass's pauses, once the log is open.
  m->ctrlCAtCheck = 30;
  EXPECT_EQ(Run(), 130);
  const std::string log = Log();
  EXPECT_NE(log.find(" - Interrupted by Ctrl-C\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Halted!"), std::string::npos);
}

// A stamp is one instant: midnight between reading the date and the time never gives the
// old day with the new day's time.
TEST_F(DosHost, NowIsOneInstantAcrossMidnight) {
  const auto dos = MakeHostDos();
  for (const long calls : {1L, 2L, 3L}) {
    ResetMachine();
    Machine().midnightAfterClockCalls = calls;
    const DosDateTime now = dos->Now();
    const bool oldDay = now.date.day == 15;
    EXPECT_EQ(now.time.hour, oldDay ? 23 : 0) << calls;
    EXPECT_EQ(now.time.second, oldDay ? 59 : 0) << calls;
  }
}

// DOS's date (2Ah) as it answers it: the year in CX, the month in DH, the day in DL.
TEST_F(DosHost, TheDateIsTheYearMonthAndDayDosAnswers) {
  Machine().year = 2026;
  Machine().month = 12;
  Machine().day = 25;
  const auto dos = MakeHostDos();
  const DosDate expected{2026, 12, 25};
  EXPECT_EQ(dos->Date(), expected);
  EXPECT_EQ(dos->Now().date, expected);
}

// The date and time come from the tick count: stamps at one count are one reading.
TEST_F(DosHost, StampsAtOneTickAreOneReading) {
  for (const uint32_t ticksPerRead : {0u, 1u}) {
    ResetMachine();
    Machine().ticksPerRead = ticksPerRead;
    const auto dos = MakeHostDos();
    const DosDateTime first = dos->Now();
    EXPECT_EQ(dos->Now(), first);
    EXPECT_EQ(Machine().dateCalls, ticksPerRead == 0 ? 2 : 4) << ticksPerRead;
  }
}

TEST(DosTicks, MillisecondsAreWholeTicksRoundedUp) {
  EXPECT_EQ(TicksFor(0), 0u);
  EXPECT_EQ(TicksFor(55), 2u);  // 55 ms is a little more than one tick
  EXPECT_EQ(TicksFor(500), 10u);
  EXPECT_EQ(TicksFor(10000), 183u);
}

}  // namespace
}  // namespace wendlo::dos
