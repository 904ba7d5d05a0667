/*
 * Builds the two texts of a runtime error: a screen sentence from code and location alone, and a
 * longer diagnostic line where each empty detail is skipped along with its separator.
 */
#include "platform/halt.h"

namespace wendlo {

std::string RuntimeErrorText(const RuntimeError& error) {
  return "Runtime error " + std::to_string(error.code) + " at " + error.location + ".";
}

std::string RuntimeErrorDiagnostic(const RuntimeError& error) {
  std::string line = "wendlo: runtime error " + std::to_string(error.code) + " at " + error.location;
  if (!error.file.empty()) line += ": " + error.file;
  if (!error.operation.empty()) line += ": " + error.operation;
  if (!error.reason.empty()) line += ": " + error.reason;
  return line;
}

}  // namespace wendlo
