// Where every command's output goes, by one set of rules:
//
// - "-" is standard output, written as it is and never closed.
// - A symbolic link is followed by the system, by its own rules (which refuse
//   some links in sticky directories); the rules below apply to what it
//   reaches. A link to a file not made yet creates that file.
// - A regular file, or a name that does not exist yet, is written aside: to
//   a new file in the same directory, created exclusively under a name no one
//   can guess (never through a link planted there), and renamed onto the
//   target once the output is complete, after checking that the name still
//   holds the file written (the same device and inode) and, after the
//   rename, that the target does. A failure leaves no partial file and the
//   old contents in place.
// - Anything else that exists (a device, a FIFO, a terminal) is written in
//   place: it is opened as it is, never replaced by a regular file.
// - An output that is one of the command's inputs (the same regular file or
//   FIFO; a device such as /dev/null is not "the same file") is refused
//   before any input is read.
// - An existing regular file is replaced only with -y; -n never replaces one;
//   with neither, a person at a terminal is asked, and any other caller is
//   refused with a message that names -y. Devices, FIFOs and terminals hold
//   nothing to lose and are written without asking.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vumara::app {

// What a command does with an output that exists.
struct OverwriteOptions {
  bool yes = false;  // -y
  bool no = false;   // -n
};

// Makes an interrupt (SIGINT, SIGTERM, SIGHUP) remove the temporary files of
// unfinished outputs before the tool ends, so an interrupted command leaves
// nothing behind either.
void RemoveTemporariesOnInterrupt();

// Tells the interrupt handler whether standard error holds a line not yet
// ended (a live progress line), which it then ends before the tool exits.
void SetLineOpenOnStandardError(bool open);

class OutputFile {
 public:
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks `name` by the rules above and opens it: standard output, the
  // target itself, or the temporary beside it. `inputs` are the files the
  // command reads (empty names are skipped). Null with a one-line cause in
  // *error; nothing has been created then.
  static std::unique_ptr<OutputFile> Open(const std::string& name, const OverwriteOptions& overwrite,
                                          const std::vector<std::string>& inputs, std::string* error);

  // The descriptor to write to (and, when Seekable, to seek and read back).
  int fd() const { return fd_; }
  // True when the output is a regular file being written aside: it can be
  // sought and read back, as a finished MP4's index is.
  bool Seekable() const { return seekable_; }
  // The name as the user gave it, for messages.
  const std::string& name() const { return name_; }

  // Writes all of `size` bytes; false with a cause in *error.
  bool Write(const void* data, size_t size, std::string* error);
  // Completes the output: a file written aside is closed and renamed onto
  // its target. False with a cause in *error (the temporary is then gone).
  bool Commit(std::string* error);
  // Removes what was written aside; the target stays as it was. What was
  // written in place stays written. Commit or Abandon may be called once.
  void Abandon();

 private:
  OutputFile() = default;

  std::string name_;
  std::string directory_;  // where the output is written aside
  int directory_fd_ = -1;  // that directory, as it was opened
  std::string base_;       // the output's name in it
  std::string temp_;       // the file written aside, in it; empty when written in place
  struct stat written_ {};  // the file written aside
  struct stat placeholder_ {};  // the empty file made through a dangling link
  bool has_placeholder_ = false;
  int fd_ = -1;
  bool seekable_ = false;
  bool owns_fd_ = false;
  int slot_ = -1;  // the interrupt handler's record of temp_
};

// Files that appear together or not at all, such as a sequence of frames:
// each is written into a staging directory of the tool's own, made fresh
// (and so never through a link), and Commit moves them all into place. A
// failure or an interrupt before then removes the staging directory and
// leaves the files that were there as they were.
class StagedFiles {
 public:
  // Files for `directory`, which is made by Commit when it does not exist
  // yet (its parent must). Null with a one-line cause.
  static std::unique_ptr<StagedFiles> Open(const std::string& directory, std::string* error);
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Stages the file `name` (in the directory, no '/') with its bytes.
  bool Add(const std::string& name, const void* data, size_t size, std::string* error);
  // Moves every staged file into place, replacing what had its name (a
  // directory made anew arrives whole, by one rename). Interrupts wait
  // until it is done. False with a cause (nothing staged is left then).
  bool Commit(std::string* error);
  // Removes what was staged.
  void Abandon();
  size_t size() const { return names_.size(); }

 private:
  StagedFiles() = default;
  void Close();

  std::string directory_;
  std::string stage_;       // the staging directory's name in its parent
  std::string stage_path_;  // and its path
  int parent_fd_ = -1;      // the directory that holds the staging directory
  int stage_fd_ = -1;
  bool fresh_ = false;      // the directory is made by Commit
  std::vector<std::string> names_;  // of the staged files, which are staged by number
  size_t renamed_ = 0;      // of them, given their names inside the staging directory
  int slot_ = -1;
};

// Checks an output by the rules above without creating anything: the same
// refusals as Open, for a command that must know before it reads its inputs
// and writes only later. True when the output may be written.
bool CheckOutput(const std::string& name, const OverwriteOptions& overwrite, const std::vector<std::string>& inputs,
                 std::string* error);

// The whole of `bytes` to `name` by the rules above, in one call.
bool WriteOutputFile(const std::string& name, const std::string& bytes, const OverwriteOptions& overwrite,
                     const std::vector<std::string>& inputs, std::string* error);

// Both of -y and -n cannot hold; a cause in *error when they are given together.
bool ValidOverwrite(const OverwriteOptions& overwrite, std::string* error);

}  // namespace vumara::app
