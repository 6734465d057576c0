// --levels-out: each frame the session shows, its lines' levels for other
// programs (LED strips, status bars, scripts), as cava's raw output gives its
// bars. One frame is one record of LineCount values, line 0 first, each the
// height its bar is drawn to, (level + 91) / 91 clamped to 0 .. 1, scaled:
//
//   ascii  decimal integers 0 .. --levels-range (default 1000), each followed
//          by --levels-delimiter (default ';'), the frame ended by '\n'
//   8bit   one byte a line, 0 .. 255, no delimiters
//   16bit  two bytes a line, 0 .. 65535, little-endian, no delimiters
//
// The output is standard output ("-"), a FIFO, or a file (written by the
// rules of output_file.h, in place once the session ends). Writing never
// holds up the session: a writer thread takes the newest frame, and frames
// a slow reader has not taken are dropped whole, never torn. A FIFO is
// opened when a reader opens it, and again after each reader has gone, so a
// script can come and go while the session runs.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/vumara/output_file.h"
#include "vumara/vumara.h"

namespace vumara::app::live {

struct LevelsOutOptions {
  std::string path;  // empty: none
  std::string format = "ascii";
  std::string delimiter = ";";
  int32_t range = 1000;
};

// Checks the options; false with the cause of a usage error.
bool CheckLevelsOut(const LevelsOutOptions& options, std::string* cause);

// The bytes of one frame of `lines` in `options`' format.
std::string EncodeLevels(const std::vector<vumara::LineReading>& lines, const LevelsOutOptions& options);

class LevelsOut {
 public:
  // Opens the output (a FIFO waits for its reader on the writer's thread).
  // Null with a cause.
  static std::unique_ptr<LevelsOut> Open(const LevelsOutOptions& options, const OverwriteOptions& overwrite,
                                         const std::vector<std::string>& inputs, std::string* error);
  ~LevelsOut();
  LevelsOut(const LevelsOut&) = delete;
  LevelsOut& operator=(const LevelsOut&) = delete;

  // Hands the writer a frame; returns at once.
  void Write(const std::vector<vumara::LineReading>& lines);
  // Stops the writer after the frame in hand and completes a file. False
  // with a cause when the output failed (a reader of standard output that
  // went away is no failure).
  bool Finish(std::string* error);

 private:
  LevelsOut() = default;
  void Run();
  bool OpenFifo();
  // Writes `bytes` whole unless stopped; false when the output failed.
  bool WriteAll(const std::string& bytes);

  LevelsOutOptions options_;
  std::unique_ptr<OutputFile> file_;
  bool fifo_ = false;
  int fd_ = -1;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string next_;  // the newest frame not yet taken
  bool has_next_ = false;
  bool stop_ = false;
  int error_ = 0;         // errno of the failure that ended the output
  int saved_flags_ = -1;  // the descriptor's flags before the writer made it non-blocking
};

}  // namespace vumara::app::live
