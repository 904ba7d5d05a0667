#include "toolkit/run_ending.h"

namespace wendlo {

int EndStoppedRun(Dos& dos, LogFile& log, const Stop& stop, std::string_view orderlyReason,
                  RunEnding& ending) {
  const auto halt = [&](std::string_view reason) {
    if (!log.file.isOpen) return;
    Stop logStop;
    if (!Guarded(logStop, [&] { HaltLog(dos, log, reason); }) &&
        logStop.kind == StopKind::kRuntimeError && ending.failure.code == 0) {
      ending.failure = logStop.failure;
    }
  };
  switch (stop.kind) {
    case StopKind::kOrderly:
      if (!orderlyReason.empty()) halt(orderlyReason);
      return stop.exitCode;
    case StopKind::kRuntimeError:
      ending.failure = stop.failure;
      // An unattended run leaves its reason where the operator looks, unless the log
      // itself is what failed; after a failed write of a line of it, or a failed commit
      // of its lines ahead of the user file, still, as a later write may go (each line
      // goes whole or not at all).
#if defined(WENDLO_SMALL_MEMORY)
      if (stop.failure.file != log.file.name || log.lineFailed) halt(RuntimeErrorText(stop.failure));
#else
      if (stop.failure.file != log.file.name || stop.failure.location == "LogLine.Write" ||
          stop.failure.location == "UserFilePass.Push" || stop.failure.location == "UserFilePass.Commit") {
        halt(RuntimeErrorText(stop.failure));
      }
#endif
      return stop.failure.code;
    case StopKind::kInterrupt:
      ending.cause = stop.cause;
      // Taken at an interrupt point: the log is told, as of an orderly stop.
      halt(InterruptReason(stop.cause));
      return InterruptExitCode(stop.cause);
  }
  return stop.exitCode;
}

std::vector<std::string> LastWords(std::string_view program, const RunEnding& ending) {
  std::vector<std::string> lines;
  if (ending.failure.code != 0) lines.push_back(RuntimeErrorDiagnostic(program, ending.failure));
  if (ending.cause != InterruptCause::kNone) {
    std::string reason = InterruptReason(ending.cause);
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    lines.push_back(std::string(program) + ": " + reason);
  }
  return lines;
}

}  // namespace wendlo
