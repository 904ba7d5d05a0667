#include "platform/stop.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "platform/number_text.h"

namespace wendlo {

#if defined(__cpp_exceptions)
// DOS error 8, not enough memory.
constexpr int kNotEnoughMemoryError = 8;


namespace {

// Room kept for the ending of a run that runs out of memory. When an allocation first
// fails it goes back to the heap and the failure is thrown: the throw (an exception is
// allocated as any object is), the report and the log's last lines then find room: the
// last look at the log among them, which reads it back in 64 KB pieces.
constexpr size_t kReserveBytes = 96 * 1024;
char* reserve = nullptr;

// What the host does when there was no room even for the reserve.
void (*noRoomAtAll)() = nullptr;

void GiveBackReserve() {
  if (reserve == nullptr && noRoomAtAll != nullptr) noRoomAtAll();
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

}  // namespace

void KeepMemoryReserve(void (*noRoom)()) {
  if (noRoom != nullptr) noRoomAtAll = noRoom;
  if (reserve != nullptr) return;
  reserve = static_cast<char*>(std::malloc(kReserveBytes));
  std::set_new_handler(GiveBackReserve);
  // A program without room for its own ending at its start could not tell of a failure
  // later: it does not start.
  if (reserve == nullptr && noRoom != nullptr) noRoom();
}

void RaiseStop(const Stop& stop) { throw stop; }

bool RunGuarded(void (*body)(void*), void* context, Stop& stop) {
  KeepMemoryReserve(nullptr);
  try {
    body(context);
    return true;
  } catch (const Stop& raised) {
    stop = raised;
    return false;
  } catch (const std::bad_alloc&) {
    // Out of memory is a runtime error like any other, with its report.
    stop = Stop{};
    stop.kind = StopKind::kRuntimeError;
    stop.failure.code = kNotEnoughMemoryError;
    stop.failure.location = "Memory";
    stop.failure.operation = "allocate";
    stop.failure.reason = "out of memory";
    return false;
  }
}

#else

void KeepMemoryReserve(void (*)()) {}

namespace {

// The words of a fault of the program itself, kept where a debugger or a core dump shows
// them, then a trap: an illegal instruction, the same on every host (the core has no
// output of its own to tell it on).
const char* volatile faultMessage = nullptr;

[[noreturn]] void FaultTrap(const char* message) {
  faultMessage = message;
  __builtin_trap();
}

// A landing: the jump buffer of the guarded call and the stop that jumped to it.
struct Landing {
  void* jump[5];
  Stop stop;
  Landing* outer;
};

Landing* landing = nullptr;

}  // namespace

void RaiseStop(const Stop& stop) {
  // Raised outside any landing: a fault of the program. A jump through no buffer would
  // go anywhere; this stops here, on purpose.
  if (landing == nullptr) {
    FaultTrap("a stop was raised outside a run (RunGuarded)");
  }
  landing->stop = stop;
  __builtin_longjmp(landing->jump, 1);
}

bool RunGuarded(void (*body)(void*), void* context, Stop& stop) {
  Landing here;
  here.outer = landing;
  landing = &here;
  if (__builtin_setjmp(here.jump) == 0) {
    body(context);
    landing = here.outer;
    return true;
  }
  landing = here.outer;
  stop = std::move(here.stop);
  return false;
}

#endif

void StopOrderly(int exitCode) {
  Stop stop;
  stop.kind = StopKind::kOrderly;
  stop.exitCode = exitCode;
  RaiseStop(stop);
}

#if !defined(WENDLO_SMALL_MEMORY)
void StopAlerted(std::string alert) {
  Stop stop;
  stop.kind = StopKind::kOrderly;
  stop.exitCode = 1;
  stop.alert = std::move(alert);
  RaiseStop(stop);
}
#endif

void StopWithError(RuntimeError error) {
  Stop stop;
  stop.kind = StopKind::kRuntimeError;
  stop.failure = std::move(error);
  RaiseStop(stop);
}

void StopInterrupted(InterruptCause cause) {
  Stop stop;
  stop.kind = StopKind::kInterrupt;
  stop.cause = cause;
  RaiseStop(stop);
}

std::string RuntimeErrorText(const RuntimeError& error) {
  std::string text = "Runtime error ";
  AppendNumber(text, error.code);
  text += " at ";
  text += error.location;
  text += '.';
  return text;
}

std::string RuntimeErrorDiagnostic(std::string_view program, const RuntimeError& error) {
  std::string line = std::string(program) + ": runtime error " + NumberText(error.code) + " at " + error.location;
  if (!error.file.empty()) line += ": " + error.file;
  if (!error.operation.empty()) line += ": " + error.operation;
  if (!error.reason.empty()) line += ": " + error.reason;
  return line;
}

}  // namespace wendlo
