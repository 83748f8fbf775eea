#include "run/run_end.h"

#include "run/messages.h"
#include "run/text.h"

namespace rps {

int exit_status(EndKind kind) {
  switch (kind) {
    case EndKind::LimitReached: return kExitLimit;
    case EndKind::DesignCheck:
    case EndKind::InputError:
    case EndKind::UndefinedStart: return kExitError;
  }
  return kExitError;
}

std::string end_message(const RunEnd& end) {
  if (end.kind == EndKind::DesignCheck) {
    return std::string(kMsgDesign1) + "\r\n" + kMsgDesign2;
  }
  // The file's name and the message may quote the user's text: both are
  // shown escaped (no control character reaches the terminal, no text
  // splits the line), and the line stays within kMaxMessageLine bytes with
  // its end in place.
  std::string text = kMsgErrorPrefix;
  if (!end.file.empty()) {
    text += shown_file(end.file);
    if (end.line > 0) text += " line " + std::to_string(end.line);
    text += ": ";
  }
  constexpr std::string_view kStopped = "; run stopped.";
  const std::size_t room = kMaxMessageLine - text.size() - kStopped.size();
  text += bounded_line(shown(end.message), room);
  text += kStopped;
  return text;
}

}  // namespace rps
