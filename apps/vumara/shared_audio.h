// One audio stream read by two, decoded once: a video's frames and its
// soundtrack read the same samples, and an input that can be read only once
// (a pipe, a FIFO, standard input) serves both.
#pragma once

#include <memory>
#include <utility>

#include "apps/vumara/audio_stream.h"

namespace vumara::app {

// Two readers of `source`: each gets every frame of it, in order, at its
// own pace (from any thread). What one has read and the other not yet is
// kept, so memory grows with the distance between them, not with the
// audio's length; a reader destroyed holds nothing back. Both give the
// source's ShortfallWarning.
std::pair<std::unique_ptr<AudioStream>, std::unique_ptr<AudioStream>> ShareAudio(std::unique_ptr<AudioStream> source);

}  // namespace vumara::app
