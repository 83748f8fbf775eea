// How the program opens, creates and replaces its files.
//
// One rule for every name: what stands at a name the program reads must be
// a regular file (directly or through a symbolic link); what stands at a
// name it writes or creates must be a regular file itself or nothing. A
// folder, a FIFO, a device, a socket, a link at a name that is written or a
// dangling link is refused with an input/output error naming the file, and
// no open ever blocks.
//
// A file is never written in place: its new contents go to a temporary
// NAME.new-XXXXXX in the same folder, made with exclusive creation (never
// an existing name, never through a link), and renamed over NAME once they
// are complete. A kill, a full disk or a failed write leaves the old file as
// it was. The temporary is removed on every error and on SIGINT, SIGTERM and
// SIGHUP; remove_stale_temporaries() clears those that a killed run left.
// While a temporary exists, its process holds a lock on it (flock), which
// the system drops when the process dies: so a temporary of a run that is
// still going, in this folder or another, is never taken for a stale one.
#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rps {

// An input file opened for reading, checked to be a regular file.
class InputFile {
 public:
  // Opens `p`; `shown` names it in the error message. A missing file is
  // created empty first when `create_missing` (so that the first read ends
  // the run with a message and the empty file stays for the user to fill).
  InputFile(const std::filesystem::path& p, const std::string& shown, bool create_missing);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::istream& stream();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes sure `p` can be written: refuses a name that is not a regular file
// or absent, and creates a missing file empty (a file that the run opens at
// its start exists afterwards, even if the run stops early). An existing
// file keeps its contents.
void prepare_output(const std::filesystem::path& p, const std::string& shown);

// Creates `p` empty when nothing stands at its name; an existing regular
// file is left alone, whatever its permissions (it is never written).
void create_if_missing(const std::filesystem::path& p, const std::string& shown);

// Refuses a name that is not a regular file or absent, and checks that a
// temporary file can be made in its folder; creates nothing that stays.
void check_output(const std::filesystem::path& p, const std::string& shown);

// What check_output refuses, found without making anything (for rpse
// --check, which writes nothing): a name that is not a regular file or
// absent, a folder that does not exist or where no file can be made (a
// folder without write permission, a read-only file system).
void check_output_unwritten(const std::filesystem::path& p, const std::string& shown);

// Replaces `p` whole with `text`, through a temporary file renamed over it.
// Throws RunEnd{InputError} naming `shown` when it cannot; the old file then
// stays as it was and no temporary is left.
void replace_file(const std::filesystem::path& p, std::string_view text, const std::string& shown);

// One file of a set that is replaced as one.
struct FileText {
  std::filesystem::path path;
  std::string_view text;
  std::string shown;
};

// Replaces the files of a set (all in the folder of `marker`) as one. Every
// new file is written to its temporary and synced first, so that a failure
// before the renames (a full disk) leaves every old file as it was. Then
// `marker` is written with `marker_text` and synced, the temporaries are
// renamed over the files, and the marker is removed: a kill between two
// renames leaves the marker, which tells the next program that the set is
// a mix of old and new files. Throws RunEnd{InputError} naming the file;
// the marker stays only when a rename or its own removal failed.
void replace_file_set(const std::vector<FileText>& files, const std::filesystem::path& marker,
                      std::string_view marker_text);

// Refuses a case folder in which an import of a table was stopped between
// the replacements of its files (kImportMarker stands there): throws
// RunEnd{InputError} saying to repeat the import. Reads nothing else and
// writes nothing.
void check_case_complete(const std::filesystem::path& folder);

// Removes the temporaries of `name` in `folder` that a killed run left:
// files named exactly as this program names them (NAME.new- and six letters
// or digits) whose lock no running program holds. Anything else, another
// name, a link, a folder, or a temporary of a live run, stays.
void remove_stale_temporaries(const std::filesystem::path& folder, const std::string& name);

// Removes the temporaries of this process and ends it with the signal's
// default action on SIGINT, SIGTERM and SIGHUP. Called once by main().
void install_signal_cleanup();

// Holds an advisory lock on the folder of a run for the object's lifetime,
// so that two runs never mix their files in one folder. Throws RunEnd when
// another run holds it.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace rps
