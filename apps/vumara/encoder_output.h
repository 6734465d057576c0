// The byte sink of the video encoder: the muxer writes through the
// command's OutputFile descriptor and opens no file of its own.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace vumara::app {

struct MuxerOutput {
  int fd = -1;
  bool seekable = false;  // a regular file, not a pipe or a device
  AVIOContext* io = nullptr;

  MuxerOutput() = default;
  MuxerOutput(const MuxerOutput&) = delete;
  MuxerOutput& operator=(const MuxerOutput&) = delete;
  ~MuxerOutput();
};

// Gives `mux` a writer over out->fd (`direct`: each write goes to the file
// at once, unbuffered) and lets it read back what it wrote (an MP4's index
// moved to the front), from the same descriptor; it may open nothing else.
// `out` outlives the muxer's use of it. False when out of memory.
bool AttachOutput(AVFormatContext* mux, MuxerOutput* out, bool direct);

}  // namespace vumara::app
