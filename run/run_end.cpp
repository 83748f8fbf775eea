/*
 * Turns an early end into its exit status and its console text.
 */
#include "run/run_end.h"

#include "run/messages.h"

namespace rps {

int exit_status(EndKind kind) {
  switch (kind) {
    case EndKind::LimitReached: return 2;
    case EndKind::DesignCheck:
    case EndKind::InputError:
    case EndKind::UndefinedStart: return 1;
  }
  // Reached only by a value outside the enumerators.
  return 1;
}

std::string end_message(const RunEnd& end) {
  if (end.kind == EndKind::DesignCheck) {
    return std::string(kMsgDesign1) + "\r\n" + kMsgDesign2;
  }
  std::string text = kMsgErrorPrefix;
  if (!end.file.empty()) {
    text += end.file;
    if (end.line > 0) text += " line " + std::to_string(end.line);
    text += ": ";
  }
  text += end.message;
  text += "; run stopped.";
  return text;
}

}  // namespace rps
