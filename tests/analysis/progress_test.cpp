// The progress line of the repeated fits: its text, that it is rewritten in
// place and erased when its loop ends, that the loops of a run stay on it,
// and that nothing is written when it is not shown.
#include "analysis/progress.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/parallel.h"

namespace rps {
namespace {

TEST(Progress, DurationsAndTimeLeft) {
  struct Case {
    double seconds;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{0.0, "0:00"},
                                         {-3.0, "0:00"},
                                         {9.99, "0:09"},
                                         {61.0, "1:01"},
                                         {3599.0, "59:59"},
                                         {3600.0, "1:00:00"},
                                         {36061.0, "10:01:01"}}) {
    EXPECT_EQ(progress_duration(c.seconds), c.text) << c.seconds;
  }
  // The time left is the pace of the loop so far times the tasks to go.
  EXPECT_EQ(progress_text("starts 37/128", 12.5, 37, 128, 10.0),
            "rpse: starts 37/128, 0:12 elapsed, about 0:25 left");
  EXPECT_EQ(progress_text("starts 0/128", 0.2, 0, 128, 0.2),
            "rpse: starts 0/128, 0:00 elapsed, time left not known yet");
  EXPECT_EQ(progress_text("starts 128/128", 70.0, 128, 128, 70.0),
            "rpse: starts 128/128, 1:10 elapsed");
}

// The stream's text after the last carriage return: what the terminal shows.
std::string last_shown(const std::string& written) {
  return written.substr(written.rfind('\r') + 1);
}

TEST(Progress, RewrittenInPlaceErasedAtTheEndAndTheLoopsKept) {
  std::ostringstream term;
  show_progress_on_terminal(&term, 200);
  {
    ProgressLoop loop("starts", 3);
    for (int k = 0; k < 3; ++k) loop.step();
  }
  const std::string first = term.str();
  // No line end: the line is rewritten from its start, cleared to its end,
  // and at the end of the loop erased.
  EXPECT_EQ(first.find('\n'), std::string::npos);
  EXPECT_EQ(first.rfind("\r\x1b[K", 0), std::string::npos);
  EXPECT_EQ(first.substr(0, 21), "\rrpse: starts 0/3, 0:");
  EXPECT_EQ(first.substr(first.size() - 4), "\r\x1b[K");
  {
    ProgressLoop loop("bootstrap replicates", 200);
    loop.step();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    loop.tick();
    // The earlier loop stays on the line; the time left is the pace of
    // this one (about 0.3 s a replicate, or more on a busy machine).
    const std::string during = last_shown(term.str());
    const std::string head = "rpse: starts 3/3, bootstrap replicates 1/200, ";
    const std::size_t elapsed = during.find(" elapsed, about ");
    EXPECT_EQ(during.rfind(head, 0), 0u) << during;
    ASSERT_NE(elapsed, std::string::npos) << during;
    EXPECT_NE(during.substr(head.size(), elapsed - head.size()).find(':'), std::string::npos);
    EXPECT_EQ(during.substr(during.size() - 8), " left\x1b[K") << during;
  }
  EXPECT_EQ(last_shown(term.str()), "\x1b[K");
  show_progress_on_terminal(nullptr, 0);
}

TEST(Progress, NarrowTerminalDropsTheEarlierLoopsFirst) {
  std::ostringstream term;
  show_progress_on_terminal(&term, 100);
  { ProgressLoop loop("screened starts", 640); }
  { ProgressLoop loop("starts", 64); }
  { ProgressLoop loop("one-class replicates", 50); }
  const std::string all = term.str();
  const std::size_t from = all.rfind("\rrpse: ") + 1;
  const std::string text = all.substr(from, all.find("\x1b[K", from) - from);
  EXPECT_EQ(
      text,
      "rpse: ..., starts 0/64, one-class replicates 0/50, 0:00 elapsed, time left not known yet")
      << text;
  // Narrower than the current loop alone: the end of the text goes.
  std::ostringstream narrow;
  show_progress_on_terminal(&narrow, 25);
  { ProgressLoop loop("bootstrap replicates", 2000); }
  EXPECT_EQ(narrow.str(), "\rrpse: bootstrap replicat\x1b[K\r\x1b[K");
  show_progress_on_terminal(nullptr, 0);
}

TEST(Progress, NothingWithoutATerminalAndNothingForNestedLoops) {
  // A stream that is not standard error on a terminal gets nothing.
  std::ostringstream pipe;
  show_progress_on(&pipe);
  {
    ProgressLoop loop("starts", 5);
    loop.step();
  }
  run_parallel(
      8, 4, [](int) {}, &pipe, "starts");
  EXPECT_EQ(pipe.str(), "");

  // Loops on worker threads inside a shown loop count nothing of their own.
  std::ostringstream term;
  show_progress_on_terminal(&term, 200);
  run_parallel(
      16, 4,
      [](int) {
        ProgressLoop inner("latent class starts", 3);
        inner.step();
      },
      &term, "bootstrap replicates");
  EXPECT_EQ(term.str().find("latent class"), std::string::npos);
  EXPECT_NE(term.str().find("bootstrap replicates 0/16"), std::string::npos);
  EXPECT_EQ(last_shown(term.str()), "\x1b[K");
  // A loop without somewhere to write notes (a silent copy) shows nothing.
  std::ostringstream silent;
  show_progress_on_terminal(&silent, 200);
  run_parallel(
      4, 2, [](int) {}, nullptr, "starts");
  EXPECT_EQ(silent.str(), "");
  show_progress_on_terminal(nullptr, 0);
}

}  // namespace
}  // namespace rps
