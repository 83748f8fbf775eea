/*
 * Runs tasks 0 to n-1 on a pool of threads that draw their indices from a shared counter, while
 * the calling thread waits and reports progress on a terminal.
 */
#include "run/driver_parallel.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace rps {

int thread_count(int jobs, int n) {
  const int wanted = jobs > 0 ? jobs : static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency() may return 0; the floor of 1 covers that and n = 0.
  return std::max(1, std::min(wanted, n));
}

// With n above 0, threads must be at least 1, or the wait below never ends.
void run_parallel(int n, int threads, const std::function<void(int)>& task, std::ostream* err,
                  const std::string& what) {
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::mutex mutex;
  std::condition_variable finished;
  auto worker = [&]() {
    for (int k = next++; k < n; k = next++) {
      task(k);
      ++done;
      finished.notify_one();
    }
  };
  const bool terminal = err != nullptr && isatty(2) == 1;
  std::vector<std::thread> pool;
  for (int j = 0; j < threads && n > 0; ++j) pool.emplace_back(worker);
  std::string shown_text;
  {
    std::unique_lock<std::mutex> lock(mutex);
    int shown = -1;
    while (done.load() < n) {
      // Workers notify without holding the mutex, so a wake-up can be missed; the 200 ms limit
      // bounds the delay.
      finished.wait_for(lock, std::chrono::milliseconds(200));
      if (terminal && done.load() != shown) {
        shown = done.load();
        shown_text = "rpse: " + std::to_string(shown) + " of " + std::to_string(n) + " " + what + " done";
        *err << "\r" << shown_text << std::flush;
      }
    }
  }
  for (auto& t : pool) t.join();
  if (terminal && !shown_text.empty()) {
    *err << "\r" << std::string(shown_text.size(), ' ') << "\r" << std::flush;
  }
}

}  // namespace rps
