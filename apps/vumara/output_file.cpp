/*
 * Turns an output name into a descriptor to write to, and replaces a regular file only once its
 * new contents are written out. MakePlan follows links, applies the refusals and notes which case
 * it found; CheckOutput stops there, while Open goes on to standard output, an existing special
 * file, or a randomly named temporary beside the target. Write fills the descriptor and Commit
 * must follow, because the destructor abandons whatever was not committed. The global slots carry
 * the temporaries' paths to the signal handler, which cannot reach the OutputFile objects.
 */
#include "apps/vumara/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace vumara::app {
namespace {

// Paths the interrupt handler removes. Plain arrays: a handler may only
// touch what needs no allocation or lock.
constexpr int kTempSlots = 8;
constexpr size_t kTempPathBytes = 4096;
char g_temp_paths[kTempSlots][kTempPathBytes];
// Claiming and filling a slot are separate steps, hence two flags: in between, the slot is taken
// but its text is not yet fit to unlink.
std::atomic<bool> g_temp_taken[kTempSlots];  // claimed by a writer
std::atomic<bool> g_temp_used[kTempSlots];   // holds a whole path

// Calls just unlink and _exit, which POSIX allows in a signal handler; _exit also skips
// destructors and stdio flushing. The status follows the shell's convention: SIGINT, 2, ends with
// 130 and SIGTERM, 15, with 143.
void RemoveTemporariesAndExit(int signal_number) {
  for (int i = 0; i < kTempSlots; ++i) {
    if (g_temp_used[i].load()) unlink(g_temp_paths[i]);
  }
  _exit(128 + signal_number);
}

// Gives the slot that now holds `path`, or -1 when the path is too long or every slot is taken.
// Open accepts -1: the output still works, but the handler does not know its temporary.
int RecordTemporary(const std::string& path) {
  if (path.size() >= kTempPathBytes) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    // Reset on each turn, because a failed exchange overwrites `expected` with the true it found.
    bool expected = false;
    if (!g_temp_taken[i].compare_exchange_strong(expected, true)) continue;
    std::memcpy(g_temp_paths[i], path.c_str(), path.size() + 1);
    // Set after the copy, so the handler does not act on a half-written path.
    g_temp_used[i].store(true);
    return i;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot < 0) return;
  // The path is withdrawn before the slot is released, so the next writer does not copy into a
  // slot the handler still reads.
  g_temp_used[slot].store(false);
  g_temp_taken[slot].store(false);
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can be passed to stat or
// joined with a name.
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

// `name` with every symbolic link on its last component followed. A link
// whose target does not exist yet gives that target: the output creates it.
bool FollowLinks(const std::string& name, std::string* target, std::string* error) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // A failed lstat ends the walk as well; MakePlan's own stat then tells a new name from a real
    // error.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = path;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n < 0) {
      *error = "cannot follow " + Quoted(name) + ": " + std::strerror(errno);
      return false;
    }
    link[n] = '\0';
    // A relative link counts from the link's own directory, not the working directory: "out/a"
    // pointing to "../b" becomes "out/../b".
    path = link[0] == '/' ? std::string(link) : Directory(path) + "/" + link;
  }
  *error = "cannot follow " + Quoted(name) + ": " + std::strerror(ELOOP);
  return false;
}

// Standard input is a terminal a person answers at.
bool AskToReplace(const std::string& name) {
  if (!isatty(STDIN_FILENO)) return false;
  std::fprintf(stderr, "vumara: \"%s\" already exists. Overwrite? [y/N] ", name.c_str());
  std::fflush(stderr);
  char answer[64] = {};
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) return false;
  return answer[0] == 'y' || answer[0] == 'Y';
}

// What Open and CheckOutput decide before anything is written.
struct Plan {
  bool to_stdout = false;
  std::string target;
  bool in_place = false;  // exists and is not a regular file
  bool exists = false;
  mode_t mode = 0;
};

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
  if (!FollowLinks(name, &plan->target, error)) return false;
  struct stat st {};
  if (stat(plan->target.c_str(), &st) == 0) {
    plan->exists = true;
    plan->mode = st.st_mode;
    if (S_ISDIR(st.st_mode)) {
      *error = "cannot write " + Quoted(name) + ": it is a directory";
      return false;
    }
    for (const std::string& input : inputs) {
      struct stat in {};
      // Device and inode identify the file itself, so a hard link or another spelling of the
      // input's path is caught too.
      if (!input.empty() && input != "-" && stat(input.c_str(), &in) == 0 && in.st_dev == st.st_dev &&
          in.st_ino == st.st_ino) {
        *error = "the output " + Quoted(name) + " is the input " + Quoted(input) + "; name another output";
        return false;
      }
    }
    plan->in_place = !S_ISREG(st.st_mode);
    if (!plan->in_place) {
      if (overwrite.no) {
        *error = Quoted(name) + " already exists and -n keeps it";
        return false;
      }
      if (!overwrite.yes && !AskToReplace(name)) {
        *error = Quoted(name) + " already exists (give -y to overwrite it)";
        return false;
      }
    }
    return true;
  }
  // Both codes mean that the name does not exist. ENOTDIR goes on to the parent check, whose
  // message names the directory at fault.
  if (errno != ENOENT && errno != ENOTDIR) {
    *error = "cannot write " + Quoted(name) + ": " + std::strerror(errno);
    return false;
  }
  struct stat dir {};
  const std::string parent = Directory(plan->target);
  if (stat(parent.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
    *error = "cannot write " + Quoted(name) + ": no such directory " + Quoted(parent);
    return false;
  }
  return true;
}

// A new file beside `target`, made exclusively under a random name: a name
// that existed before (a planted link included) is never opened.
int CreateBeside(const std::string& target, std::string* temp) {
  const std::string prefix = Directory(target) + "/." + BaseName(target) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[12];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
    std::string name = prefix;
    // 256 is a multiple of the alphabet's 64 characters, so they are equally likely, and twelve of
    // them give 72 random bits. A byte of 75 leaves 11 and picks 'b'.
    for (unsigned char r : random) name += kDigits[r % 64];
    name += ".part";
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
  out->target_ = plan.target;
  if (plan.to_stdout) {
    out->fd_ = STDOUT_FILENO;
    return out;
  }
  if (plan.in_place) {
    // Without O_CREAT this fails, rather than making a regular file, if the device or FIFO has
    // gone since the plan was made.
    out->fd_ = open(plan.target.c_str(), O_WRONLY | O_CLOEXEC);
    if (out->fd_ < 0) {
      *error = "cannot write " + Quoted(name) + ": " + std::strerror(errno);
      return nullptr;
    }
    out->owns_fd_ = true;
    return out;
  }
  out->fd_ = CreateBeside(plan.target, &out->temp_);
  if (out->fd_ < 0) {
    *error = "cannot write " + Quoted(name) + ": " + std::strerror(errno);
    return nullptr;
  }
  out->owns_fd_ = true;
  out->seekable_ = true;
  out->slot_ = RecordTemporary(out->temp_);
  // A replaced file keeps its permissions; a new one gets what the umask
  // leaves of 0666, as any file the user creates.
  if (plan.exists) fchmod(out->fd_, plan.mode & 0777);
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
  // Given up before close, so that a later Abandon, here or from the destructor, does not close
  // the same number twice.
  fd_ = -1;
  if (!owns_fd_) return true;
  if (close(fd) != 0) {
    *error = "cannot write " + Quoted(name_) + ": " + std::strerror(errno);
    Abandon();
    return false;
  }
  if (temp_.empty()) return true;
  // The temporary lies in the target's directory, so rename replaces the target in one step: a
  // reader finds the old file or the new one.
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    *error = "cannot write " + Quoted(name_) + ": " + std::strerror(errno);
    Abandon();
    return false;
  }
  // Leaves the destructor's Abandon nothing to unlink.
  temp_.clear();
  ForgetTemporary(slot_);
  slot_ = -1;
  return true;
}

void OutputFile::Abandon() {
  if (fd_ >= 0 && owns_fd_) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  ForgetTemporary(slot_);
  slot_ = -1;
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
