// Independent tasks 0..n-1 on a few threads, counted on the progress line: the multi-start search
// and the bootstrap run this way.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace rps {

// Holds back, on the calling thread, the signals that end a run: only the
// main thread takes them, which holds them back while it registers a
// temporary file for removal.
void block_run_signals();

// The number of threads for n tasks when `jobs` are asked for (0: all
// cores), at least 1 and at most n.
int thread_count(int jobs, int n);

// Runs task(k) for k = 0..n-1 on `threads` threads, each task on one thread;
// the tasks must share nothing that changes. While they run, and when `err`
// is set, they count as the loop `what` of the progress line (shown on a
// terminal only, see analysis/progress.h), erased at the end. Fewer threads are used when the
// system gives no more (the tasks run on the calling thread when it gives none); returns the number
// used. An exception of a task stops the handing out of tasks and is thrown again here once every
// thread has ended.
int run_parallel(int n, int threads, const std::function<void(int)>& task, std::ostream* err,
                 const std::string& what);

}  // namespace rps
