// close_event.exe: the run of wendlo.exe in the current directory, with a console
// window closed during its first pause: a second thread calls the host's handler with
// CTRL_CLOSE_EVENT, as Windows does (wine cannot send the event itself). Exit code 0 when
// the handler returned only after the run's ending and the log tells of the hangup.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "hosts/common/presenters.h"
#include "hosts/windows/console_events.h"
#include "platform/console.h"
#include "platform/host_dos.h"
#include "platform/host_terminal.h"
#include "run/run_sequence.h"

int main() {
  using namespace wendlo;
  SecureStandardHandles();
  InstallInterruptHandlers();
  std::atomic<bool> ended{false};
  bool returnedAfterEnd = false;
  std::thread closer([&] {
    Sleep(800);  // inside the pass's first pause, the log open
    HandleConsoleEvent(CTRL_CLOSE_EVENT);
    returnedAfterEnd = ended.load();
  });
  const auto dos = MakeHostDos();
  // Plain screens with their pauses kept, so that the close comes during one.
  const auto terminal = MakePlainTerminal(1, false, true);
  Console console;
  InitConsole(console, *terminal);
  RunState run(console, *dos);
  RunEnding ending;
  const int code = RunProgram(run, "A 18", ending);
  ended.store(true);
  NoteRunEnded();
  closer.join();
  std::ifstream in("WENDLO.LOG", std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const bool told = log.find(" - Interrupted by a hangup\r\n") != std::string::npos &&
                    log.find("Halted!\r\n") != std::string::npos;
  std::fprintf(stderr, "close_event: exit code %d, handler returned %s the ending, log %s\n", code,
               returnedAfterEnd ? "after" : "before", told ? "tells of the hangup" : "lacks the hangup");
  return code == 129 && returnedAfterEnd && told ? 0 : 1;
}
