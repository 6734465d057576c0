/*
 * Keeps a fixed table of temporary paths shared between the writers and a signal handler, and
 * supplies the random names and path splitting that outputs use. A writer claims a slot with
 * RecordTemporary, raises its file count through RecordStaged when it stages a directory, and
 * gives the slot back with ForgetTemporary. The handler walks the table, removes what is still
 * recorded and ends the process, so control never returns to the interrupted code.
 */
#include "apps/vumara/output_support.h"

#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "apps/vumara/output_file.h"

namespace vumara::app {
namespace output {
namespace {

// Paths the interrupt handler removes: a file written aside, or a staging
// directory with the files it holds. Plain arrays: a handler may only touch
// what needs no allocation or lock.
constexpr int kTempSlots = 8;
constexpr size_t kTempPathBytes = 4096;
char g_temp_paths[kTempSlots][kTempPathBytes];
std::atomic<bool> g_temp_taken[kTempSlots];  // claimed by a writer
std::atomic<bool> g_temp_used[kTempSlots];   // holds a whole path
std::atomic<int64_t> g_staged[kTempSlots];   // a directory: files 0 .. this may be in it; -1: a file
std::atomic<bool> g_line_open{false};        // standard error holds an unended line

void RemoveTemporariesAndExit(int signal_number) {
  if (g_line_open.load()) {
    const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
  }
  // The two extra bytes are for the '/' and the terminating NUL.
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
    // The bound is inclusive and a number with no file just makes unlink fail, so the count may
    // run ahead of the files; rmdir then needs the directory empty.
    for (int64_t n = 0; n <= staged; ++n) {
      StagedName(n, path + length + 1);
      unlink(path);
    }
    rmdir(g_temp_paths[i]);
  }
  // 128 plus the signal is the shell's convention: SIGINT (2) ends with 130.
  _exit(128 + signal_number);
}

}  // namespace

void StagedName(int64_t number, char* out) {
  // Fills from the last digit backwards, which pads with zeros: 42 becomes "0000000042".
  for (int i = kStagedDigits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
  out[kStagedDigits] = '\0';
}

int RecordTemporary(const std::string& path, int64_t staged) {
  if (path.size() >= kTempPathBytes) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    // Reset for each slot, because a failed exchange overwrites it with true.
    bool expected = false;
    if (!g_temp_taken[i].compare_exchange_strong(expected, true)) continue;
    std::memcpy(g_temp_paths[i], path.c_str(), path.size() + 1);
    g_staged[i].store(staged);
    // Set last, so the handler never sees a half-copied path.
    g_temp_used[i].store(true);
    return i;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot < 0) return;
  // Cleared before the claim is released; the other way round, this store could hide a path the
  // slot's next owner had just recorded.
  g_temp_used[slot].store(false);
  g_temp_taken[slot].store(false);
}

void RecordStaged(int slot, int64_t staged) {
  if (slot >= 0) g_staged[slot].store(staged);
}

InterruptsHeld::InterruptsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

std::string RandomName(const std::string& prefix) {
  unsigned char random[12];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return "";
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
  std::string name = prefix;
  // 256 is a multiple of 64, so the remainder favours no character.
  for (unsigned char r : random) name += kDigits[r % 64];
  return name + ".part";
}

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/a" lies in "/", where the substring would be empty.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace output

void SetLineOpenOnStandardError(bool open) { output::g_line_open.store(open); }

void RemoveTemporariesOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = output::RemoveTemporariesAndExit;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

}  // namespace vumara::app
