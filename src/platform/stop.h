// How a run ends early. A stop is raised where it happens, through RaiseStop alone, and
// lands at the innermost landing set up with Guarded: the run's sequence and the undo's
// taking back, where the ending (the report, the log's last lines, the exit code) is
// decided; and inside the ending, each of its own steps that may fail (the output let
// go, the report, the log's last lines, the last screen), and the POSIX host's step
// around a terminal stop.
//
// With C++ exceptions the stop travels as one; without them (the DOS host) it is a
// non-local jump to the landing. A jump skips destructors, so nothing that must happen
// at a stop may live in one: the landing does it.
#pragma once

#include <string>
#include <type_traits>

#include "platform/interrupt.h"

namespace wendlo {

// An input/output failure: "Runtime error <code> at <location>."
struct RuntimeError {
  int code = 0;
  std::string location;   // names the failing operation
  std::string file;       // the file it was working on, if any
  std::string operation;  // open, read, write, ...
  std::string reason;     // the host's words
};

enum class StopKind : unsigned char {
  kOrderly,       // an orderly stop; the alert is already on the screen
  kRuntimeError,  // an input/output failure
  kInterrupt,     // an interrupt request, taken at an interrupt point
};

struct Stop {
  StopKind kind = StopKind::kOrderly;
  int exitCode = 1;      // of an orderly stop
#if !defined(WENDLO_SMALL_MEMORY)
  std::string alert;     // of an orderly stop: the alert's words, for standard error
#endif
  RuntimeError failure;  // of a runtime error
  InterruptCause cause = InterruptCause::kNone;  // of an interrupt
};

[[noreturn]] void RaiseStop(const Stop& stop);
[[noreturn]] void StopOrderly(int exitCode);
#if !defined(WENDLO_SMALL_MEMORY)
// An orderly stop with exit code 1 after the alert `alert` (its words as the screen
// shows them), which the program's last words on standard error repeat.
[[noreturn]] void StopAlerted(std::string alert);
#endif
[[noreturn]] void StopWithError(RuntimeError error);
[[noreturn]] void StopInterrupted(InterruptCause cause);

// Keeps room for the ending of a run that runs out of memory (with exceptions: the
// first failed allocation gives it back and throws, and a landing turns that into
// runtime error 8 at "Memory"). Made by the first landing; a program makes it first
// thing when it allocates before its landing, with `noRoom`: what ends the process
// when there was no room even for the reserve (it must allocate nothing), at once when
// the reserve cannot be had then.
void KeepMemoryReserve(void (*noRoom)());

// Runs body(context) with a landing for stops. True when it returned; false when a stop
// was raised inside it, which is then in `stop`. Landings nest.
bool RunGuarded(void (*body)(void*), void* context, Stop& stop);

// The same for a callable: Guarded(stop, [&] { ... }).
template <typename Body>
bool Guarded(Stop& stop, Body&& body) {
  using Callable = std::remove_reference_t<Body>;
  return RunGuarded([](void* context) { (*static_cast<Callable*>(context))(); }, &body, stop);
}

// The runtime error's screen text.
std::string RuntimeErrorText(const RuntimeError& error);
// The one-line diagnostic written to standard error after a runtime error.
std::string RuntimeErrorDiagnostic(std::string_view program, const RuntimeError& error);

}  // namespace wendlo
