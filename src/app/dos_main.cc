// WENDLO.COM: the program's start on DOS. The command tail comes from the program
// segment prefix; the exit code goes back through INT 21h function 4Ch.
#include <cstdint>
#include <new>
#include <string_view>

#include "hosts/dos/dos_services.h"
#include "platform/console.h"
#include "platform/host_dos.h"
#include "platform/host_terminal.h"
#include "run/run_sequence.h"

namespace {

using wendlo::dos::Registers;

// The bench's build (NOPAUSE.COM) has its pauses over at once: the time it takes is the
// work's alone.
#if defined(WENDLO_PAUSES_OVER_AT_ONCE)
constexpr bool kInstantPauses = true;
#else
constexpr bool kInstantPauses = false;
#endif

// The tiny model: the PSP is at offset 0 of the program's segment.
constexpr uintptr_t kCommandTail = 0x80;  // a length byte, the text, a carriage return

// DOS 1 has no function 4Ch (nor an exit code): INT 20h ends the program there, with CS
// at the program segment prefix, as a .COM's is.
[[noreturn]] void Exit(int code, bool dos1 = false) {
  Registers r;
  if (!dos1) {
    r.eax = 0x4C00u | static_cast<uint8_t>(code);
    DosInterrupt(0x21, &r);
  }
  DosInterrupt(0x20, &r);
  for (;;) {
  }
}

// Through the BIOS teletype, as the screen is: nothing goes through DOS handles 1 and 2.
void Say(std::string_view text) {
  for (const char c : text) {
    Registers r;
    r.eax = 0x0E00u | static_cast<uint8_t>(c);
    r.ebx = 0x0007;
    DosInterrupt(0x10, &r);
  }
}

// 4000 bytes of cells: neither on the stack nor in the file's bytes (.bss, built at the
// start).
union ConsoleStorage {
  ConsoleStorage() {}
  ~ConsoleStorage() {}
  wendlo::Console console;
} storage;

}  // namespace

extern "C" {
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();

[[noreturn]] void WendloDosMain() {
  using namespace wendlo;
  for (auto* init = __init_array_start; init != __init_array_end; ++init) (*init)();
  Registers version;
  version.eax = 0x3000;
  DosInterrupt(0x21, &version);
  // DOS 3.0 has every service the program needs (its commit aside: see Commit).
  if (version.al() < 3) {
    Say("WENDLO needs DOS 3.0 or later.\r\n");
    Exit(1, version.al() < 2);
  }
  InstallInterruptHandlers();
  const auto* psp = reinterpret_cast<const volatile uint8_t*>(kCommandTail);
  char tail[128];
  const uint8_t length = psp[0] < 127 ? psp[0] : 127;
  for (uint8_t i = 0; i < length; ++i) tail[i] = static_cast<char>(psp[1 + i]);
  Console& console = *new (&storage.console) Console();
  int exitCode;
  {
    const auto host = MakeHostDos();
    const auto terminal = MakeHostTerminal(kInstantPauses);
    InitConsole(console, *terminal);
    RunState run(console, *host);
    RunEnding ending;
    exitCode = RunProgram(run, std::string_view(tail, length), ending);
  }
  dos::RestoreVectors();
  Exit(exitCode);
}
}
