#include "apps/vumara/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "apps/vumara/options.h"

namespace vumara::app {
namespace {

// Paths the interrupt handler removes: a file written aside, or a staging
// directory with the files it holds. Plain arrays: a handler may only touch
// what needs no allocation or lock.
constexpr int kTempSlots = 8;
constexpr size_t kTempPathBytes = 4096;
constexpr int kStagedDigits = 10;  // staged files are named by their number
char g_temp_paths[kTempSlots][kTempPathBytes];
std::atomic<bool> g_temp_taken[kTempSlots];  // claimed by a writer
std::atomic<bool> g_temp_used[kTempSlots];   // holds a whole path
std::atomic<int64_t> g_staged[kTempSlots];   // a directory: files 0 .. this may be in it; -1: a file
std::atomic<bool> g_line_open{false};        // standard error holds an unended line

// `number` as kStagedDigits decimal digits into `out`, as no library call
// a handler may not make would.
void StagedName(int64_t number, char* out) {
  for (int i = kStagedDigits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
  out[kStagedDigits] = '\0';
}

void RemoveTemporariesAndExit(int signal_number) {
  if (g_line_open.load()) {
    const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
  }
  static char path[kTempPathBytes + kStagedDigits + 2];
  for (int i = 0; i < kTempSlots; ++i) {
    if (!g_temp_used[i].load()) continue;
    const int64_t staged = g_staged[i].load();
    if (staged < 0) {
      unlink(g_temp_paths[i]);
      continue;
    }
    const size_t length = std::strlen(g_temp_paths[i]);
    std::memcpy(path, g_temp_paths[i], length);
    path[length] = '/';
    for (int64_t n = 0; n <= staged; ++n) {
      StagedName(n, path + length + 1);
      unlink(path);
    }
    rmdir(g_temp_paths[i]);
  }
  _exit(128 + signal_number);
}

int RecordTemporary(const std::string& path, int64_t staged = -1) {
  if (path.size() >= kTempPathBytes) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    bool expected = false;
    if (!g_temp_taken[i].compare_exchange_strong(expected, true)) continue;
    std::memcpy(g_temp_paths[i], path.c_str(), path.size() + 1);
    g_staged[i].store(staged);
    g_temp_used[i].store(true);
    return i;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot < 0) return;
  g_temp_used[slot].store(false);
  g_temp_taken[slot].store(false);
}

// The interrupts the handler takes, held back while a staged set moves
// into place, so that it is moved whole.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

std::string RandomName(const std::string& prefix) {
  unsigned char random[12];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return "";
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
  std::string name = prefix;
  for (unsigned char r : random) name += kDigits[r % 64];
  return name + ".part";
}

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A descriptor closed when it goes.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) close(fd);
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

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

// True (with the cause) when the output reaches one of the inputs.
bool IsAnInput(const std::string& name, const struct stat& file, const std::vector<std::string>& inputs,
               std::string* error) {
  for (const std::string& input : inputs) {
    struct stat in {};
    if (!input.empty() && input != "-" && stat(input.c_str(), &in) == 0 && SameFile(in, file)) {
      *error = "the output " + Quoted(name) + " is the input " + Quoted(input) + "; name another output";
      return true;
    }
  }
  return false;
}

// An existing file is replaced with -y or when the person at the terminal
// says so.
bool MayReplace(const std::string& name, const OverwriteOptions& overwrite, std::string* error) {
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
  if (HoldsItsOwnBytes(plan->file.st_mode) && IsAnInput(name, plan->file, inputs, error)) return false;
  plan->in_place = !S_ISREG(plan->file.st_mode);
  if (plan->in_place) return true;
  const std::optional<std::string> path = ResolvedPath(reached.fd);
  if (!path) {
    *error = "cannot write " + Quoted(name) + ": the system does not say where it leads (no /proc)";
    return false;
  }
  return PlaceOf(name, *path, plan, error) && MayReplace(name, overwrite, error);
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

void SetLineOpenOnStandardError(bool open) { g_line_open.store(open); }

void RemoveTemporariesOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndExit;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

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
  if (!out->Write(bytes.data(), bytes.size(), error)) return false;
  return out->Commit(error);
}

}  // namespace vumara::app

namespace vumara::app {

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
  if (slot_ >= 0) g_staged[slot_].store(static_cast<int64_t>(names_.size()));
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
