/*
 * Gives tests throwaway folders, byte-exact file helpers and child processes that execute the
 * program at RPSE_EXE. A test typically makes a TempDir, puts control and data files in it, then
 * calls run_rpse, which forks, sets up streams and limits in the child, execs, waits, and reads
 * the captured output back. start_rpse takes the same fork and exec path but returns at once.
 * Failed file operations in the parent throw, while a child that cannot be set up reports it
 * through its exit status.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace rps::test {

TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto p = base / ("rpse-test-" + std::to_string(rd()) + "-" + std::to_string(getpid()));
    // create_directory returns false when the name already exists, so a collision just draws
    // another name; other errors throw at once.
    if (std::filesystem::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // With an error_code neither call throws on a file system error, which would end the process if
  // it escaped a destructor.
  std::error_code ec;
  // Give back write permission that a test may have taken away.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A final line end yields no extra empty line: "a\r\n\r\nb\n" gives "a", "" and "b".
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

std::string lines(const std::vector<std::string>& ls, const std::string& end) {
  std::string out;
  for (const auto& l : ls) out += l + end;
  return out;
}

std::filesystem::path rpse_path() { return RPSE_EXE; }

RunResult run_rpse(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   const RunLimits& limits) {
  // The captures lie beside the folder, not in it, so a test that lists the folder does not meet
  // them. Their names depend on the folder alone, so runs in one folder must not overlap.
  const auto out_path = dir.parent_path() / (dir.filename().string() + ".stdout");
  const auto err_path = dir.parent_path() / (dir.filename().string() + ".stderr");
  RunResult r;
  const pid_t pid = fork();
  // The child leaves only through execv or _exit, so the parent's buffers and exit handlers are
  // not run twice. Status 127 means that the folder, the streams or execv failed, 126 that a
  // requested restriction could not be applied.
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    FILE* o = std::fopen(out_path.c_str(), "wb");
    FILE* e = std::fopen(err_path.c_str(), "wb");
    if (o == nullptr || e == nullptr) _exit(127);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0 && devnull != 0) {
      dup2(devnull, 0);
      close(devnull);
    }
    dup2(fileno(o), 1);
    dup2(fileno(e), 2);
    // Closed and Full replace descriptor 1 after the capture file was attached, so that file stays
    // empty and RunResult::out is "".
    if (limits.stdout_to == RunLimits::Stdout::Closed) close(1);
    if (limits.stdout_to == RunLimits::Stdout::Full) {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0) _exit(126);
      dup2(full, 1);
      close(full);
    }
    std::fclose(o);
    std::fclose(e);
    // An ignored signal stays ignored across execv; by default SIGXFSZ would kill the program. The
    // limit also covers the captured output and error, which are regular files.
    if (limits.max_file_bytes >= 0) {
      // Writes past the limit fail with EFBIG, as on a full disk.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl;
      rl.rlim_cur = static_cast<rlim_t>(limits.max_file_bytes);
      rl.rlim_max = static_cast<rlim_t>(limits.max_file_bytes);
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
    }
    if (limits.max_address_bytes >= 0) {
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(limits.max_address_bytes);
      if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(126);
    }
    if (limits.max_processes >= 0) {
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(limits.max_processes);
      if (setrlimit(RLIMIT_NPROC, &rl) != 0) _exit(126);
    }
    if (limits.max_open_files >= 0) {
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(limits.max_open_files);
      if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(126);
    }
    // This comes last, since the capture files and limits are set up with the original rights.
    // Groups go before the user id, because after setuid the process may no longer change them.
    if (limits.unprivileged && getuid() == 0) {
      const struct passwd* pw = getpwnam("nobody");
      const uid_t uid = pw != nullptr ? pw->pw_uid : 65534;
      const gid_t gid = pw != nullptr ? pw->pw_gid : 65534;
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
    }
    std::vector<char*> argv;
    std::string exe = RPSE_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    // execv wants writable char pointers, so the arguments are copied; the copies must outlive the
    // call.
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  // wait4 reports the usage of this one child, where getrusage would mix in children waited for
  // earlier.
  wait4(pid, &status, 0, &usage);
  r.max_rss_kb = usage.ru_maxrss;
  // Death by a signal is coded as in a shell: SIGKILL (9) gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return r;
}

int start_rpse(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull < 0) _exit(127);
    for (int fd = 0; fd <= 2; ++fd) dup2(devnull, fd);
    if (devnull > 2) close(devnull);
    std::vector<char*> argv;
    std::string exe = RPSE_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  // The caller has to wait for this process id to reap the child. A failed exec shows only there,
  // as status 127, and a failed fork returns -1.
  return pid;
}

void copy_example(const std::filesystem::path& dir, const std::string& name) {
  for (const char* f : {"INPUT.RPS", "DATA.RPS"}) {
    // copy_file without options throws if the target exists, so dir must not hold these files yet.
    std::filesystem::copy_file(source_path("examples/" + name + "/" + f), dir / f);
  }
}

void set_latent_levels(const std::filesystem::path& dir, int n) {
  std::string control = read_file(dir / "INPUT.RPS");
  std::size_t at = 0;
  for (int line = 1; line < 5; ++line) at = control.find('\n', at) + 1;
  std::string field = std::to_string(n);
  field.insert(0, 4 - field.size(), ' ');
  control.replace(at, 4, field);
  write_file(dir / "INPUT.RPS", control);
}

std::string two_rater_control(const std::string& title, int iprev, int maxfn) {
  std::vector<std::string> ls = {title,
                                 std::to_string(maxfn),
                                 std::to_string(iprev),
                                 "0",
                                 "11",
                                 "2",
                                 "2",
                                 "2",
                                 "1",
                                 "0",
                                 "1",
                                 "1",
                                 "0",
                                 "0",
                                 "2"};
  for (int i = 0; i < 9; ++i) ls.push_back("");
  for (const char* v : {"1.0", "1.0", "1.0", "0.4", "1.5", "1.5", "-0.5", "0.5"}) ls.push_back(v);
  return lines(ls);
}

std::filesystem::path source_path(const std::string& relative) {
  return std::filesystem::path(RPS_SOURCE_DIR) / relative;
}

}  // namespace rps::test
