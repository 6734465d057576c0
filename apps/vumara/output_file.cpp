#include "apps/vumara/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "apps/vumara/options.h"
#include "apps/vumara/output_support.h"

namespace vumara::app {
namespace {

using output::BaseName;
using output::Descriptor;
using output::Directory;
using output::ForgetTemporary;
using output::Quoted;
using output::RandomName;
using output::RecordTemporary;
using output::SameFile;

// The path the kernel reached when it opened `fd`, links followed by its
// own rules (those that guard links in sticky directories included).
std::optional<std::string> ResolvedPath(int fd) {
  char link[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
  if (n <= 0 || link[0] != '/') return std::nullopt;
  return std::string(link, static_cast<size_t>(n));
}

// Standard input is a terminal a person answers at.
bool AskToReplace(const std::string& name) {
  if (!isatty(STDIN_FILENO)) return false;
  std::fprintf(stderr, "vumara: \"%s\" already exists. Overwrite? [y/N] ", Printable(name).c_str());
  std::fflush(stderr);
  char answer[64] = {};
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) return false;
  return answer[0] == 'y' || answer[0] == 'Y';
}

// A device (and a terminal) may be read and written by one command without
// being "the same file": only what holds bytes of its own, a regular file
// or a FIFO, is.
bool HoldsItsOwnBytes(mode_t mode) { return S_ISREG(mode) || S_ISFIFO(mode); }

// What Open and CheckOutput decide before anything is written.
struct Plan {
  bool to_stdout = false;
  bool exists = false;    // the name reaches a file (through links, as the kernel follows them)
  bool in_place = false;  // it exists and is no regular file
  bool dangling = false;  // the name is a link whose target does not exist yet
  struct stat file {};    // what it reaches, when it exists
  std::string directory;  // where the temporary goes: the directory of what the name reaches
  std::string base;       // the name of the output in that directory
};

// The directory and base name of what the name reaches.
bool PlaceOf(const std::string& name, const std::string& path, Plan* plan, std::string* error) {
  const std::string directory = Directory(path);
  struct stat dir {};
  if (stat(directory.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
    *error = "cannot write " + Quoted(name) + ": no such directory " + Quoted(directory);
    return false;
  }
  plan->directory = directory;
  plan->base = BaseName(path);
  if (plan->base.empty() || plan->base == "." || plan->base == "..") {
    *error = "cannot write " + Quoted(name) + ": it is a directory";
    return false;
  }
  return true;
}

// The output reaches one of the inputs; the cause in *error.
bool IsAnInput(const std::string& name, const struct stat& file, const std::vector<std::string>& inputs,
               std::string* error) {
  if (!HoldsItsOwnBytes(file.st_mode)) return false;
  for (const std::string& input : inputs) {
    struct stat in {};
    if (!input.empty() && input != "-" && stat(input.c_str(), &in) == 0 && SameFile(in, file)) {
      *error = "the output " + Quoted(name) + " is the input " + Quoted(input) + "; name another output";
      return true;
    }
  }
  return false;
}

bool MakePlan(const std::string& name, const OverwriteOptions& overwrite, const std::vector<std::string>& inputs,
              Plan* plan, std::string* error) {
  if (!ValidOverwrite(overwrite, error)) return false;
  if (name.empty()) {
    *error = "no output named";
    return false;
  }
  if (name == "-") {
    plan->to_stdout = true;
    return true;
  }
  // The kernel follows the links, by its rules; the output is then worked
  // out from what it reached.
  const Descriptor reached(open(name.c_str(), O_PATH | O_CLOEXEC));
  if (reached.fd < 0) {
    const int cause = errno;
    struct stat link {};
    if (cause == ENOENT && lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // A link to a file not made yet: Open creates it through the link.
      plan->dangling = true;
      return true;
    }
    if (cause != ENOENT && cause != ENOTDIR) {
      *error = "cannot write " + Quoted(name) + ": " + std::strerror(cause);
      return false;
    }
    return PlaceOf(name, name, plan, error);
  }
  if (fstat(reached.fd, &plan->file) != 0) {
    *error = "cannot write " + Quoted(name) + ": " + std::strerror(errno);
    return false;
  }
  plan->exists = true;
  if (S_ISDIR(plan->file.st_mode)) {
    *error = "cannot write " + Quoted(name) + ": it is a directory";
    return false;
  }
  if (IsAnInput(name, plan->file, inputs, error)) return false;
  plan->in_place = !S_ISREG(plan->file.st_mode);
  if (plan->in_place) return true;
  const std::optional<std::string> path = ResolvedPath(reached.fd);
  if (!path) {
    *error = "cannot write " + Quoted(name) + ": the system does not say where it leads (no /proc)";
    return false;
  }
  if (!PlaceOf(name, *path, plan, error)) return false;
  if (overwrite.no) {
    *error = Quoted(name) + " already exists and -n keeps it";
    return false;
  }
  if (!overwrite.yes && !AskToReplace(name)) {
    *error = Quoted(name) + " already exists (give -y to overwrite it)";
    return false;
  }
  return true;
}

// A new file in `directory`, made exclusively under a random name: a name
// that existed before (a planted link included) is never opened.
int CreateBeside(int directory, const std::string& base, std::string* temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = RandomName("." + base + ".");
    if (name.empty()) return -1;
    const int fd = openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *temp = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool ValidOverwrite(const OverwriteOptions& overwrite, std::string* error) {
  if (overwrite.yes && overwrite.no) {
    *error = "-y and -n cannot be given together";
    return false;
  }
  return true;
}

bool CheckOutput(const std::string& name, const OverwriteOptions& overwrite, const std::vector<std::string>& inputs,
                 std::string* error) {
  Plan plan;
  return MakePlan(name, overwrite, inputs, &plan, error);
}

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& name, const OverwriteOptions& overwrite,
                                             const std::vector<std::string>& inputs, std::string* error) {
  Plan plan;
  if (!MakePlan(name, overwrite, inputs, &plan, error)) return nullptr;
  std::unique_ptr<OutputFile> out(new OutputFile());
  out->name_ = name;
  if (plan.to_stdout) {
    out->fd_ = STDOUT_FILENO;
    return out;
  }
  const auto failed = [&](int cause) {
    *error = "cannot write " + Quoted(name) + ": " + std::strerror(cause);
    return nullptr;
  };
  if (plan.dangling) {
    // The kernel creates the link's target (refusing where its rules for
    // links say so); from then on it is a new, empty file of this output's.
    const Descriptor made(open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (made.fd < 0) return failed(errno);
    if (fstat(made.fd, &out->placeholder_) != 0) return failed(errno);
    const std::optional<std::string> path = ResolvedPath(made.fd);
    if (!path) return failed(ENOENT);
    out->directory_fd_ = open(Directory(*path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    out->base_ = BaseName(*path);
    out->has_placeholder_ = true;
    if (!PlaceOf(name, *path, &plan, error)) return nullptr;
  }
  if (plan.in_place) {
    out->fd_ = open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (out->fd_ < 0) return failed(errno);
    out->owns_fd_ = true;
    struct stat opened {};
    if (fstat(out->fd_, &opened) != 0 || !SameFile(opened, plan.file)) {
      *error = "cannot write " + Quoted(name) + ": it changed while it was opened";
      return nullptr;
    }
    return out;
  }
  if (out->directory_fd_ < 0) out->directory_fd_ = open(plan.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (out->directory_fd_ < 0) return failed(errno);
  out->directory_ = plan.directory;
  out->base_ = plan.base;
  out->fd_ = CreateBeside(out->directory_fd_, plan.base, &out->temp_);
  if (out->fd_ < 0) return failed(errno);
  out->owns_fd_ = true;
  out->seekable_ = true;
  if (fstat(out->fd_, &out->written_) != 0) return failed(errno);
  out->slot_ = RecordTemporary(out->directory_ + "/" + out->temp_);
  // A replaced file keeps its permissions; a new one gets what the umask
  // leaves of 0666, as any file the user creates.
  if (plan.exists) fchmod(out->fd_, plan.file.st_mode & 0777);
  return out;
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Write(const void* data, size_t size, std::string* error) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = "cannot write " + Quoted(name_) + ": " + std::strerror(errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (fd_ < 0) {
    *error = "cannot write " + Quoted(name_) + ": the output is closed";
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (!owns_fd_) return true;
  const auto fail = [&](const std::string& cause) {
    *error = "cannot write " + Quoted(name_) + ": " + cause;
    Abandon();
    return false;
  };
  if (close(fd) != 0) return fail(std::strerror(errno));
  if (temp_.empty()) return true;
  // What is renamed into place must be the file written: a name swapped for
  // something else (a link planted in its place) is never made the output.
  struct stat st {};
  if (fstatat(directory_fd_, temp_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(st, written_)) {
    return fail("its temporary file was replaced while it was written");
  }
  if (renameat(directory_fd_, temp_.c_str(), directory_fd_, base_.c_str()) != 0) return fail(std::strerror(errno));
  const std::string renamed = std::exchange(temp_, std::string());
  ForgetTemporary(slot_);
  slot_ = -1;
  has_placeholder_ = false;
  if (fstatat(directory_fd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(st, written_)) {
    // Swapped between the look and the rename: what came into place is
    // not ours to leave there.
    if (fstatat(directory_fd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !SameFile(st, written_)) {
      unlinkat(directory_fd_, base_.c_str(), 0);
    }
    return fail("its temporary file was replaced while it was written");
  }
  close(directory_fd_);
  directory_fd_ = -1;
  return true;
}

void OutputFile::Abandon() {
  if (fd_ >= 0 && owns_fd_) close(fd_);
  fd_ = -1;
  if (!temp_.empty() && directory_fd_ >= 0) unlinkat(directory_fd_, temp_.c_str(), 0);
  temp_.clear();
  ForgetTemporary(slot_);
  slot_ = -1;
  // The empty file made through a dangling link goes too, if it is still the one made.
  if (has_placeholder_ && directory_fd_ >= 0) {
    struct stat st {};
    if (fstatat(directory_fd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, placeholder_) &&
        st.st_size == 0) {
      unlinkat(directory_fd_, base_.c_str(), 0);
    }
  }
  has_placeholder_ = false;
  if (directory_fd_ >= 0) close(directory_fd_);
  directory_fd_ = -1;
}

bool WriteOutputFile(const std::string& name, const std::string& bytes, const OverwriteOptions& overwrite,
                     const std::vector<std::string>& inputs, std::string* error) {
  std::unique_ptr<OutputFile> out = OutputFile::Open(name, overwrite, inputs, error);
  if (!out) return false;
  // Returning here destroys `out`, which removes the temporary.
  if (!out->Write(bytes.data(), bytes.size(), error)) return false;
  return out->Commit(error);
}

}  // namespace vumara::app
