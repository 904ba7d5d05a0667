#include "toolkit/run_ending.h"

#include "platform/number_text.h"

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
#if !defined(WENDLO_SMALL_MEMORY)
      ending.alert = stop.alert;
#endif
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

#if !defined(WENDLO_SMALL_MEMORY)
std::string ExitCodeMeaning(int exitCode) {
  switch (exitCode) {
    case 1: return "an orderly stop";
    case kNotEnoughMemory: return "out of memory";
    case kDiskReadError: return "a short read";
    case kDiskWriteError: return "a short write";
    default: break;
  }
  // The interrupts' codes are all above 128; the DOS error numbers all below.
  if (exitCode > 128) return "an interrupt";
  std::string meaning = "DOS error " + NumberText(exitCode);
  switch (exitCode) {
    case kInvalidFunction: meaning += ", invalid function"; break;
    case kFileNotFound: meaning += ", file not found"; break;
    case kPathNotFound: meaning += ", path not found"; break;
    case kTooManyOpenFiles: meaning += ", too many open files"; break;
    case kAccessDenied: meaning += ", access denied"; break;
    case kInvalidHandle: meaning += ", invalid handle"; break;
    case kInvalidData: meaning += ", invalid data"; break;
    case kWriteFault: meaning += ", write fault"; break;
    case kReadFault: meaning += ", read fault"; break;
    case kGeneralFailure: meaning += ", general failure"; break;
    case kSharingViolation: meaning += ", sharing violation"; break;
    case kLockViolation: meaning += ", lock violation"; break;
    case kFileExists: meaning += ", file exists"; break;
    default: break;
  }
  return meaning;
}

std::string FailureLine(std::string_view program, const RunEnding& ending, std::string_view notice,
                        int exitCode) {
  std::string why = ending.alert;
  if (!notice.empty()) why += why.empty() ? std::string(notice) : " (" + std::string(notice) + ")";
  const std::string prefix = std::string(program) + ": ";
  for (const std::string& line : LastWords(program, ending)) {
    if (!why.empty()) why += "; ";
    why += line.substr(prefix.size());
  }
  if (why.empty()) why = "stopped";
  return prefix + why + "; exit " + NumberText(exitCode) + ": " + ExitCodeMeaning(exitCode);
}
#endif

}  // namespace wendlo
