#include "run/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <vector>

#include "run/file_names.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void cannot(const std::string& shown, const std::string& what) {
  throw RunEnd{EndKind::InputError, shown, 0, what};
}

// What stands at a name, in the words of a message; empty for a regular file.
std::string kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
  if (S_ISFIFO(st.st_mode)) return "is a FIFO, not a regular file";
  if (S_ISLNK(st.st_mode)) return "is a symbolic link, not a regular file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a regular file";
  if (S_ISSOCK(st.st_mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

// --- Temporaries of this process, for the signal handler --------------------
// A fixed table of paths, so that the handler only reads memory and calls
// unlink, both safe in a signal handler. A slot is filled before the file is
// made and cleared after it is renamed or removed.
constexpr int kSlots = 16;
constexpr std::size_t kPathBytes = 4096;
std::array<std::array<char, kPathBytes>, kSlots> g_temp_paths;
std::array<std::atomic<bool>, kSlots> g_temp_used;

int claim_slot(const std::string& path) {
  if (path.size() >= kPathBytes) return -1;
  for (int k = 0; k < kSlots; ++k) {
    bool expected = false;
    auto& used = g_temp_used[static_cast<std::size_t>(k)];
    auto& buf = g_temp_paths[static_cast<std::size_t>(k)];
    // Reserve the slot, fill it, then publish it by setting the first byte.
    if (buf[0] == '\0' && used.compare_exchange_strong(expected, true)) {
      std::memcpy(buf.data() + 1, path.c_str() + 1, path.size());
      std::atomic_signal_fence(std::memory_order_seq_cst);
      buf[0] = path[0];
      return k;
    }
  }
  return -1;
}

void release_slot(int k) {
  if (k < 0) return;
  auto& buf = g_temp_paths[static_cast<std::size_t>(k)];
  buf[0] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_temp_used[static_cast<std::size_t>(k)].store(false);
}

extern "C" void remove_temporaries_and_die(int sig) {
  for (int k = 0; k < kSlots; ++k) {
    const char* p = g_temp_paths[static_cast<std::size_t>(k)].data();
    if (p[0] != '\0') unlink(p);
  }
  std::signal(sig, SIG_DFL);
  raise(sig);
}

constexpr const char* kTempInfix = ".new-";
constexpr std::size_t kTempRandom = 6;  // the characters that mkostemp fills in
constexpr int kTempTries = 8;

// Errors of flock that say that the file system has no locks.
bool lock_unsupported(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP; }

// Whether the file open at fd is still the one at `path` (not removed or
// replaced meanwhile).
bool still_at(int fd, const char* path) {
  struct stat opened, named;
  return fstat(fd, &opened) == 0 && lstat(path, &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// A new temporary NAME.new-XXXXXX beside p, created exclusively; returns its
// descriptor and path, with the path registered for the signal handler.
// While it exists, the process holds an exclusive lock on it (flock, on a
// descriptor of its own that stays open until the temporary is renamed or
// removed), which the system releases when the process ends in any way, a
// kill included: a temporary without its lock is one that a dead process
// left, and remove_stale_temporaries() takes only those.
struct Temporary {
  int fd = -1;
  int lock_fd = -1;
  int slot = -1;
  std::string path;

  explicit Temporary(const fs::path& target, const std::string& shown) {
    const std::string templ = target.string() + kTempInfix + std::string(kTempRandom, 'X');
    // The signals that remove temporaries wait while the file is made and
    // registered, so that none can come between the two.
    sigset_t cleanup_signals, before;
    sigemptyset(&cleanup_signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&cleanup_signals, sig);
    pthread_sigmask(SIG_BLOCK, &cleanup_signals, &before);
    int made_errno = 0;
    for (int attempt = 0; attempt < kTempTries; ++attempt) {
      std::vector<char> buf(templ.begin(), templ.end());
      buf.push_back('\0');
      fd = mkostemp(buf.data(), O_CLOEXEC);
      if (fd < 0) {
        made_errno = errno;
        break;
      }
      path.assign(buf.data());
      slot = claim_slot(path);
      // Locked before anything is written. A file system without locks
      // keeps its temporaries unlocked (and no sweep removes them).
      lock_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
      int locked = -1;
      if (lock_fd >= 0) {
        do {
          locked = flock(lock_fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
      }
      if (locked != 0 && (lock_fd < 0 || !lock_unsupported(errno))) {
        made_errno = errno;
        discard(true);
        break;
      }
      // Another run that swept the folder between the creation and the
      // lock took the file for a stale one and removed it: a new name.
      if (still_at(fd, path.c_str())) break;
      made_errno = ENOENT;
      discard(false);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
      errno = made_errno;
      cannot(shown, std::string("the file cannot be written (no temporary file can be made in its "
                                "folder: ") +
                        std::strerror(errno) + ")");
    }
  }
  ~Temporary() { discard(true); }
  // Closes the file and, when `remove`, removes it (before its lock goes).
  void discard(bool remove) {
    if (fd >= 0) close(fd);
    fd = -1;
    if (remove && !path.empty()) unlink(path.c_str());
    path.clear();
    if (lock_fd >= 0) close(lock_fd);
    lock_fd = -1;
    release_slot(slot);
    slot = -1;
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  // After the rename the temporary no longer exists under its name.
  void renamed() {
    path.clear();
    if (lock_fd >= 0) close(lock_fd);
    lock_fd = -1;
    release_slot(slot);
    slot = -1;
  }
};

// Refuses a name that holds anything but a regular file (a link included).
void check_writable_name(const fs::path& p, const std::string& shown) {
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    cannot(shown, std::string("the file cannot be examined: ") + std::strerror(errno));
  }
  const std::string kind = kind_of(st);
  if (!kind.empty()) cannot(shown, kind + "; it is not written");
}

bool write_all(int fd, std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// --- Input files -----------------------------------------------------------

struct InputFile::Impl {
  __gnu_cxx::stdio_filebuf<char> buf;
  std::istream in;
  Impl(int fd) : buf(fd, std::ios::in), in(&buf) {}
};

InputFile::InputFile(const fs::path& p, const std::string& shown, bool create_missing) {
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) {
    if (errno != ENOENT)
      cannot(shown, std::string("the file cannot be examined: ") + std::strerror(errno));
    if (!create_missing) cannot(shown, "the file does not exist");
    // Created here, never through a link (O_EXCL).
    const int made = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (made < 0 && errno != EEXIST) {
      cannot(shown,
             std::string("the file does not exist and cannot be created: ") + std::strerror(errno));
    }
    if (made >= 0) close(made);
  } else if (S_ISLNK(st.st_mode)) {
    // A link to a regular file is read through; any other link is refused.
    struct stat target;
    if (stat(p.c_str(), &target) != 0)
      cannot(shown, "is a symbolic link to nothing; it is not read");
    if (!S_ISREG(target.st_mode))
      cannot(shown, "is a symbolic link to something that is not a regular file");
  } else if (!S_ISREG(st.st_mode)) {
    cannot(shown, kind_of(st));
  }
  // O_NONBLOCK: a FIFO put in place after the check must not block the run.
  const int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    cannot(shown,
           std::string("the file cannot be opened for reading (") + std::strerror(errno) + ")");
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    cannot(shown, "is not a regular file");
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  impl_ = std::make_unique<Impl>(fd);  // the buffer closes the descriptor
}

InputFile::~InputFile() = default;

std::istream& InputFile::stream() { return impl_->in; }

// --- Output files ------------------------------------------------------------

void prepare_output(const fs::path& p, const std::string& shown) {
  check_writable_name(p, shown);
  const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EISDIR) cannot(shown, "is a folder, not a file");
    if (errno == ELOOP) cannot(shown, "is a symbolic link, not a regular file; it is not written");
    cannot(shown,
           std::string("the file cannot be opened for writing (") + std::strerror(errno) + ")");
  }
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!regular) cannot(shown, "is not a regular file; it is not written");
}

void create_if_missing(const fs::path& p, const std::string& shown) {
  check_writable_name(p, shown);
  const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    close(fd);
    return;
  }
  if (errno == EEXIST) {
    check_writable_name(p, shown);  // something appeared meanwhile: still a regular file?
    return;
  }
  cannot(shown, std::string("the file cannot be created (") + std::strerror(errno) + ")");
}

void check_output(const fs::path& p, const std::string& shown) {
  check_writable_name(p, shown);
  Temporary t(p, shown);
}

void check_output_unwritten(const fs::path& p, const std::string& shown) {
  check_writable_name(p, shown);
  const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) cannot(shown, "the file cannot be written (its folder does not exist)");
    cannot(shown, std::string("the file cannot be written (its folder cannot be examined: ") +
                      std::strerror(errno) + ")");
  }
  if (!S_ISDIR(st.st_mode))
    cannot(shown, "the file cannot be written (its folder is not a folder)");
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    cannot(shown, std::string("the file cannot be written (no file can be made in its folder: ") +
                      std::strerror(errno) + ")");
  }
}

namespace {

// Writes `text` into the temporary of `p` and syncs it to the disk, with
// the permissions of the file it replaces; the descriptor is closed.
void fill_temporary(Temporary& t, const fs::path& p, std::string_view text,
                    const std::string& shown) {
  if (!write_all(t.fd, text)) {
    cannot(shown, std::string("the file cannot be written (") + std::strerror(errno) + ")");
  }
  // The permissions of a file the user already has stay; a new file gets
  // the usual ones of the user's umask.
  struct stat old;
  if (stat(p.c_str(), &old) == 0) {
    fchmod(t.fd, old.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(t.fd, 0666 & ~mask);
  }
  // The new contents reach the disk before the name points at them, so
  // that a power cut, too, leaves the old file or the new one and never an
  // empty one. A file system that cannot sync a file says so with EINVAL
  // (or has no such call); the file is then replaced as it stands.
  if (fdatasync(t.fd) != 0 && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    cannot(shown, std::string("the file cannot be written (") + std::strerror(errno) + ")");
  }
  const int closed = close(t.fd);
  t.fd = -1;
  if (closed != 0)
    cannot(shown, std::string("the file cannot be written (") + std::strerror(errno) + ")");
}

void rename_temporary(Temporary& t, const fs::path& p, const std::string& shown,
                      const std::string& after) {
  if (rename(t.path.c_str(), p.c_str()) != 0) {
    cannot(shown,
           std::string("the file cannot be replaced (") + std::strerror(errno) + ")" + after);
  }
  t.renamed();
}

// Syncs the entries of a folder (made, renamed, removed) to the disk.
void sync_folder(const fs::path& folder, const std::string& shown) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the renames stand; only their order on the disk is not certain
  const int synced = fsync(fd);
  const int err = errno;
  close(fd);
  if (synced != 0 && err != EINVAL && err != ENOSYS && err != ENOTSUP) {
    cannot(shown,
           std::string("the folder cannot be synced to the disk (") + std::strerror(err) + ")");
  }
}

}  // namespace

void replace_file(const fs::path& p, std::string_view text, const std::string& shown) {
  check_writable_name(p, shown);
  Temporary t(p, shown);
  fill_temporary(t, p, text, shown);
  rename_temporary(t, p, shown, "");
}

void replace_file_set(const std::vector<FileText>& files, const fs::path& marker,
                      std::string_view marker_text) {
  for (const FileText& f : files) check_writable_name(f.path, f.shown);
  check_writable_name(marker, marker.filename().string());
  // Every new file complete on the disk before any old one goes: a full
  // disk or a failed write leaves all the old files.
  std::vector<std::unique_ptr<Temporary>> temporaries;
  for (const FileText& f : files) {
    temporaries.push_back(std::make_unique<Temporary>(f.path, f.shown));
    fill_temporary(*temporaries.back(), f.path, f.text, f.shown);
  }
  // The marker is on the disk before the first rename and goes after the
  // last, so that a kill between the renames leaves it behind. It is not
  // a temporary: no signal removes it.
  const std::string marker_shown = marker.filename().string();
  const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    cannot(marker_shown, std::string("the file cannot be written (") + std::strerror(errno) + ")");
  }
  const bool written = write_all(fd, marker_text) && (fdatasync(fd) == 0 || errno == EINVAL ||
                                                      errno == ENOSYS || errno == ENOTSUP);
  const int err = errno;
  if (close(fd) != 0 || !written) {
    unlink(marker.c_str());
    cannot(marker_shown, std::string("the file cannot be written (") + std::strerror(err) + ")");
  }
  const fs::path folder = marker.parent_path().empty() ? fs::path(".") : marker.parent_path();
  sync_folder(folder, marker_shown);
  const std::string after =
      "; " + marker_shown + " stays in the folder, since the set of files is now partly replaced";
  for (std::size_t k = 0; k < files.size(); ++k) {
    rename_temporary(*temporaries[k], files[k].path, files[k].shown, after);
  }
  sync_folder(folder, marker_shown);
  if (unlink(marker.c_str()) != 0 && errno != ENOENT) {
    cannot(marker_shown,
           std::string("the file cannot be removed (") + std::strerror(errno) + ")" + after);
  }
  sync_folder(folder, marker_shown);
}

void check_case_complete(const fs::path& folder) {
  struct stat st;
  if (lstat((folder / kImportMarker).c_str(), &st) != 0) return;
  cannot("", std::string("the folder holds ") + kImportMarker +
                 ": an rpse import was stopped while it replaced " + kDataFile + ", " + kInputFile +
                 " and " + kRatersFile +
                 ", which may now come from two different tables; repeat the import with "
                 "--force, which replaces all three");
}

void remove_stale_temporaries(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  const std::string prefix = name + kTempInfix;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // Exactly the form that Temporary gives: NAME.new- and the six letters
    // and digits that mkostemp fills in.
    if (file.size() != prefix.size() + kTempRandom || file.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const bool ours_form = std::all_of(
        file.begin() + static_cast<std::ptrdiff_t>(prefix.size()), file.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
    if (!ours_form) continue;
    // Opened without following a link and without blocking on a FIFO; only
    // a regular file whose lock can be had is stale: a running program
    // holds the lock on each of its temporaries until it is renamed or
    // removed, and the system drops it when that program dies.
    const std::string path = it->path().string();
    struct stat named;
    if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;  // no device opened
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        still_at(fd, path.c_str())) {
      unlink(path.c_str());
    }
    close(fd);
  }
}

void install_signal_cleanup() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = remove_temporaries_and_die;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// --- The folder's lock ---------------------------------------------------------

FolderLock::FolderLock(const fs::path& folder) {
  const std::string shown = "the folder " + in_quotes(folder.string(), kShownFileName);
  fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) cannot("", shown + " cannot be opened: " + std::strerror(errno));
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) {
      cannot("", "another run of rpse is working in " + shown + "; wait until it has ended");
    }
    cannot("", shown + " cannot be locked: " + std::strerror(err));
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace rps
