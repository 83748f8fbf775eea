#include "analysis/parallel.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/progress.h"

namespace rps {

void block_run_signals() {
  sigset_t run_signals;
  sigemptyset(&run_signals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&run_signals, sig);
  pthread_sigmask(SIG_BLOCK, &run_signals, nullptr);
}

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
  // The progress line counts the tasks of a run that tells of its progress
  // (a run with somewhere to write notes); a silent copy's loops show none.
  std::optional<ProgressLoop> progress;
  if (err != nullptr) progress.emplace(what, n);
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
      if (progress) progress->step();
      finished.notify_one();
    }
  };
  auto thread_body = [&]() {
    block_run_signals();
    worker();
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    finished.notify_one();
  };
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
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running.load() > 0) {
      finished.wait_for(lock, std::chrono::milliseconds(250));
      if (progress) progress->tick();
    }
  }
  for (auto& t : pool) t.join();
  progress.reset();  // the line is erased before the caller writes on
  if (failure) std::rethrow_exception(failure);
  return pool.empty() ? 1 : static_cast<int>(pool.size());
}

}  // namespace rps
