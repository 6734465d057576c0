// Files that appear together or not at all: staged in a directory of the
// tool's own and moved into place by one commit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "apps/vumara/output_file.h"
#include "apps/vumara/output_support.h"

namespace vumara::app {

using output::BaseName;
using output::Descriptor;
using output::Directory;
using output::ForgetTemporary;
using output::InterruptsHeld;
using output::kStagedDigits;
using output::Quoted;
using output::RandomName;
using output::RecordStaged;
using output::RecordTemporary;
using output::StagedName;

std::unique_ptr<StagedFiles> StagedFiles::Open(const std::string& directory, std::string* error) {
  std::unique_ptr<StagedFiles> staged(new StagedFiles());
  staged->directory_ = directory;
  struct stat st {};
  const bool exists = stat(directory.c_str(), &st) == 0;
  if (exists && !S_ISDIR(st.st_mode)) {
    *error = "cannot write into " + Quoted(directory) + ": it is no directory";
    return nullptr;
  }
  // Into a directory that exists, the staging directory goes inside it (the
  // same file system, so each file can be renamed into place); a new one is
  // staged beside where it will be, and renamed whole.
  staged->fresh_ = !exists;
  const std::string parent = exists ? directory : Directory(directory);
  const std::string prefix = exists ? ".vumara-" : "." + BaseName(directory) + ".";
  staged->parent_fd_ = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (staged->parent_fd_ < 0) {
    *error = "cannot write into " + Quoted(parent) + ": " + std::strerror(errno);
    return nullptr;
  }
  if (access(parent.c_str(), W_OK) != 0) {
    *error = "cannot write into " + Quoted(parent) + ": " + std::strerror(errno);
    return nullptr;
  }
  for (int attempt = 0; attempt < 100 && staged->stage_.empty(); ++attempt) {
    const std::string name = RandomName(prefix);
    if (!name.empty() && mkdirat(staged->parent_fd_, name.c_str(), exists ? 0700 : 0777) == 0) {
      staged->stage_ = name;
    } else if (name.empty() || errno != EEXIST) {
      break;
    }
  }
  if (staged->stage_.empty()) {
    *error = "cannot write into " + Quoted(parent) + ": " + std::strerror(errno);
    return nullptr;
  }
  staged->stage_path_ = parent + "/" + staged->stage_;
  staged->slot_ = RecordTemporary(staged->stage_path_, 0);
  staged->stage_fd_ = openat(staged->parent_fd_, staged->stage_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (staged->stage_fd_ < 0) {
    *error = "cannot write into " + Quoted(parent) + ": " + std::strerror(errno);
    return nullptr;
  }
  return staged;
}

StagedFiles::~StagedFiles() { Abandon(); }

bool StagedFiles::Add(const std::string& name, const void* data, size_t size, std::string* error) {
  const std::string shown = directory_ + "/" + name;
  if (stage_fd_ < 0) {
    *error = "cannot write " + Quoted(shown) + ": the output is closed";
    return false;
  }
  // A name of the staged files' own form could meet one of them.
  const bool staged_form = name.size() == kStagedDigits && name.find_first_not_of("0123456789") == std::string::npos;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." || staged_form) {
    *error = "cannot write " + Quoted(shown) + ": not a file's name";
    return false;
  }
  char staged[kStagedDigits + 1];
  StagedName(static_cast<int64_t>(names_.size()), staged);
  RecordStaged(slot_, static_cast<int64_t>(names_.size()));
  const Descriptor file(openat(stage_fd_, staged, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.fd < 0) {
    *error = "cannot write " + Quoted(shown) + ": " + std::strerror(errno);
    return false;
  }
  names_.push_back(name);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(file.fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot write " + Quoted(shown) + ": " + std::strerror(errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool StagedFiles::Commit(std::string* error) {
  if (stage_fd_ < 0) {
    *error = "cannot write into " + Quoted(directory_) + ": the output is closed";
    return false;
  }
  const InterruptsHeld held;
  const auto fail = [&](const std::string& cause) {
    *error = "cannot write into " + Quoted(directory_) + ": " + cause;
    Abandon();
    return false;
  };
  if (fresh_) {
    // The files take their names inside the staging directory, which then
    // arrives whole; one made meanwhile by someone else is not replaced.
    char staged[kStagedDigits + 1];
    for (size_t i = 0; i < names_.size(); ++i) {
      StagedName(static_cast<int64_t>(i), staged);
      if (renameat(stage_fd_, staged, stage_fd_, names_[i].c_str()) != 0) return fail(std::strerror(errno));
      renamed_ = i + 1;
    }
    if (renameat(parent_fd_, stage_.c_str(), parent_fd_, BaseName(directory_).c_str()) != 0) {
      return fail(errno == ENOTEMPTY || errno == EEXIST ? "it was made by someone else meanwhile"
                                                        : std::strerror(errno));
    }
    // The files are in place: nothing is left to remove.
    ForgetTemporary(slot_);
    slot_ = -1;
    stage_.clear();
  } else {
    // A name held by a directory would stop the moves half way: found first.
    for (const std::string& name : names_) {
      struct stat st {};
      if (fstatat(parent_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        return fail(Quoted(name) + " is a directory");
      }
    }
    char staged[kStagedDigits + 1];
    for (size_t i = 0; i < names_.size(); ++i) {
      StagedName(static_cast<int64_t>(i), staged);
      if (renameat(stage_fd_, staged, parent_fd_, names_[i].c_str()) != 0) {
        return fail(std::strerror(errno));
      }
    }
    unlinkat(parent_fd_, stage_.c_str(), AT_REMOVEDIR);
    ForgetTemporary(slot_);
    slot_ = -1;
    stage_.clear();
  }
  names_.clear();
  Close();
  return true;
}

void StagedFiles::Abandon() {
  if (!stage_.empty() && stage_fd_ >= 0) {
    char staged[kStagedDigits + 1];
    for (size_t i = 0; i < names_.size(); ++i) {
      StagedName(static_cast<int64_t>(i), staged);
      unlinkat(stage_fd_, i < renamed_ ? names_[i].c_str() : staged, 0);
    }
    unlinkat(parent_fd_, stage_.c_str(), AT_REMOVEDIR);
  }
  stage_.clear();
  names_.clear();
  ForgetTemporary(slot_);
  slot_ = -1;
  Close();
}

void StagedFiles::Close() {
  if (stage_fd_ >= 0) close(stage_fd_);
  if (parent_fd_ >= 0) close(parent_fd_);
  stage_fd_ = -1;
  parent_fd_ = -1;
}

}  // namespace vumara::app
