// Independent tasks 0..n-1 on a few threads, with a progress line on a
// terminal: the multi-start search and the bootstrap run this way.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace rps {

// The number of threads for n tasks when `jobs` are asked for (0: all
// cores), at least 1 and at most n.
int thread_count(int jobs, int n);

// Runs task(k) for k = 0..n-1 on `threads` threads, each task on one thread;
// the tasks must share nothing that changes. While they run, and when `err`
// is a terminal, "rpse: D of N <what> done" is updated in place on it and
// cleared at the end. Fewer threads are used when the system gives no more
// (the tasks run on the calling thread when it gives none); returns the
// number used. An exception of a task stops the handing out of tasks and is
// thrown again here once every thread has ended.
int run_parallel(int n, int threads, const std::function<void(int)>& task, std::ostream* err,
                 const std::string& what);

}  // namespace rps
