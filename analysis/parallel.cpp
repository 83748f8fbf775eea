#include "analysis/parallel.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace rps {

int thread_count(int jobs, int n) {
  const int wanted = jobs > 0 ? jobs : static_cast<int>(std::thread::hardware_concurrency());
  return std::max(1, std::min(wanted, n));
}

int run_parallel(int n, int threads, const std::function<void(int)>& task, std::ostream* err,
                 const std::string& what) {
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::exception_ptr failure;   // the first exception of a task, guarded by mutex
  std::atomic<int> running{0};  // threads that have not yet ended
  auto worker = [&]() {
    for (int k = next++; k < n; k = next++) {
      try {
        task(k);
      } catch (...) {
        // No task is started after a failure (memory that ran out, say);
        // the caller sees the exception once every thread has stopped.
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        next = n;
      }
      ++done;
      finished.notify_one();
    }
  };
  auto thread_body = [&]() {
    // The signals that end a run are taken by the main thread only, which
    // holds them back while it registers a temporary file for removal.
    sigset_t run_signals;
    sigemptyset(&run_signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&run_signals, sig);
    pthread_sigmask(SIG_BLOCK, &run_signals, nullptr);
    worker();
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    finished.notify_one();
  };
  const bool terminal = err != nullptr && isatty(2) == 1;
  std::vector<std::thread> pool;
  for (int j = 0; j < threads && n > 0; ++j) {
    ++running;
    try {
      pool.emplace_back(thread_body);
    } catch (const std::system_error&) {
      --running;
      break;  // the system gives no more threads: go on with those there are
    }
  }
  if (pool.empty()) {
    worker();  // not even one: the tasks run on this thread
  }
  std::string shown_text;
  {
    std::unique_lock<std::mutex> lock(mutex);
    int shown = -1;
    while (running.load() > 0) {
      finished.wait_for(lock, std::chrono::milliseconds(200));
      if (terminal && done.load() != shown) {
        shown = done.load();
        shown_text =
            "rpse: " + std::to_string(shown) + " of " + std::to_string(n) + " " + what + " done";
        *err << "\r" << shown_text << std::flush;
      }
    }
  }
  for (auto& t : pool) t.join();
  if (terminal && !shown_text.empty()) {
    *err << "\r" << std::string(shown_text.size(), ' ') << "\r" << std::flush;
  }
  if (failure) std::rethrow_exception(failure);
  return pool.empty() ? 1 : static_cast<int>(pool.size());
}

}  // namespace rps
