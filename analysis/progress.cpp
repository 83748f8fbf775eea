#include "analysis/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <iostream>
#include <mutex>
#include <vector>

namespace rps {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kInterval = std::chrono::milliseconds(250);  // at most four lines a second

struct Loop {
  std::string what;
  int done = 0;
  int total = 0;
  Clock::time_point began;
};

// The one line of the process: tasks end on worker threads, so every
// change and every write is made under the mutex.
struct Line {
  std::mutex mutex;
  std::ostream* out = nullptr;
  int columns = 0;  // 0: the terminal's width, asked when the line is drawn
  bool depth_taken = false;
  bool shown = false;
  std::vector<Loop> loops;  // this run's loops, the last one current
  Clock::time_point first;
  Clock::time_point drawn;
};

Line& line() {
  static Line l;
  return l;
}

int terminal_columns() {
  winsize w{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return 80;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Writes the line in place; the lock is held. The line stays within the
// width, so that it never wraps (a wrapped line cannot be rewritten in
// place): the earlier loops give way first, then the end of the text.
void draw(Line& l, Clock::time_point now) {
  const std::size_t width =
      static_cast<std::size_t>(std::max(20, (l.columns > 0 ? l.columns : terminal_columns()) - 1));
  const Loop& cur = l.loops.back();
  std::string text;
  for (std::size_t first = 0; first < l.loops.size(); ++first) {
    std::string loops = first > 0 ? "..." : "";
    for (std::size_t k = first; k < l.loops.size(); ++k) {
      if (!loops.empty()) loops += ", ";
      loops += l.loops[k].what + " " + std::to_string(l.loops[k].done) + "/" +
               std::to_string(l.loops[k].total);
    }
    text =
        progress_text(loops, seconds(now - l.first), cur.done, cur.total, seconds(now - cur.began));
    if (text.size() <= width) break;
  }
  if (text.size() > width) text.resize(width);
  *l.out << '\r' << text << "\x1b[K" << std::flush;
  l.shown = true;
  l.drawn = now;
}

}  // namespace

std::string progress_duration(double s) {
  const long t = s > 0.0 ? static_cast<long>(std::floor(s)) : 0;
  const long h = t / 3600, m = (t / 60) % 60, sec = t % 60;
  auto two = [](long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (h > 0) return std::to_string(h) + ":" + two(m) + ":" + two(sec);
  return std::to_string(m) + ":" + two(sec);
}

std::string progress_text(const std::string& loops, double elapsed_seconds, int done, int total,
                          double loop_seconds) {
  std::string text = "rpse: " + loops + ", " + progress_duration(elapsed_seconds) + " elapsed";
  if (done >= total) return text;
  if (done <= 0) return text + ", time left not known yet";
  const double left = loop_seconds / done * (total - done);
  return text + ", about " + progress_duration(std::ceil(left)) + " left";
}

void show_progress_on(std::ostream* err) {
  const bool terminal = err == &std::cerr && isatty(STDERR_FILENO) == 1;
  show_progress_on_terminal(terminal ? err : nullptr, 0);
}

void show_progress_on_terminal(std::ostream* err, int columns) {
  Line& l = line();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.out = err;
  l.columns = columns;
  l.loops.clear();
}

ProgressLoop::ProgressLoop(const std::string& what, int total) {
  Line& l = line();
  std::lock_guard<std::mutex> lock(l.mutex);
  if (l.out == nullptr || l.depth_taken || total <= 0) return;
  l.depth_taken = true;
  active_ = true;
  const Clock::time_point now = Clock::now();
  if (l.loops.empty()) l.first = now;
  l.loops.push_back(Loop{what, 0, total, now});
  draw(l, now);
}

ProgressLoop::~ProgressLoop() {
  if (!active_) return;
  Line& l = line();
  std::lock_guard<std::mutex> lock(l.mutex);
  // Erased, so that what follows starts at the left of a clean line.
  if (l.shown && l.out != nullptr) *l.out << "\r\x1b[K" << std::flush;
  l.shown = false;
  l.depth_taken = false;
}

void ProgressLoop::step() {
  if (!active_) return;
  Line& l = line();
  std::lock_guard<std::mutex> lock(l.mutex);
  if (l.out == nullptr || l.loops.empty()) return;
  Loop& cur = l.loops.back();
  if (cur.done < cur.total) ++cur.done;
  const Clock::time_point now = Clock::now();
  if (now - l.drawn >= kInterval) draw(l, now);
}

void ProgressLoop::tick() {
  if (!active_) return;
  Line& l = line();
  std::lock_guard<std::mutex> lock(l.mutex);
  if (l.out == nullptr || l.loops.empty()) return;
  const Clock::time_point now = Clock::now();
  if (now - l.drawn >= kInterval) draw(l, now);
}

}  // namespace rps
