// What the tool's outputs share: the interrupt handler's record of the
// temporaries that unfinished outputs leave, fresh names for them, and small
// helpers for paths and descriptors. Private to the tool's output files.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

namespace vumara::app::output {

// Staged files are named by their number, in this many decimal digits.
constexpr int kStagedDigits = 10;

// `number` as kStagedDigits decimal digits into `out` (kStagedDigits + 1
// bytes), as no library call a handler may not make would.
void StagedName(int64_t number, char* out);

// Records `path` for the interrupt handler to remove: a file (staged < 0) or
// a staging directory with the staged files 0 .. staged in it. The slot, or
// -1 when none is free (the path is then left behind by an interrupt).
int RecordTemporary(const std::string& path, int64_t staged = -1);
// The staging directory of `slot` may now hold the files 0 .. staged.
void RecordStaged(int slot, int64_t staged);
// The handler no longer removes what `slot` names (-1: nothing).
void ForgetTemporary(int slot);

// The interrupts the handler takes, held back while a staged set moves
// into place, so that it is moved whole.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t old_;
};

// `prefix` and random characters, ending in ".part"; empty when the system
// gives no randomness.
std::string RandomName(const std::string& prefix);

// The directory of a path ("." for a bare name) and its last part.
std::string Directory(const std::string& path);
std::string BaseName(const std::string& path);

inline std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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

}  // namespace vumara::app::output
