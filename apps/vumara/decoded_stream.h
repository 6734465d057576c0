// Audio decoded through FFmpeg's libraries as it is read: the files,
// standard input and pipes behind OpenAudio (audio_stream.h).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "apps/vumara/audio_stream.h"

namespace vumara::app {

class Demuxer;

inline constexpr int64_t kNoEnd = std::numeric_limits<int64_t>::max();

// The first and end frame of `range` at `rate`, with `total` frames known
// (or -1): the end is kNoEnd when neither the range nor the source bounds it.
std::pair<int64_t, int64_t> RangeFrames(const AudioRange& range, int32_t rate, int64_t total);

// Opens `path` ("-" and "pipe:0": standard input) over `range`, as
// OpenAudio does for a name. Null with a one-line cause in *error.
std::unique_ptr<AudioStream> OpenDecoded(const std::string& path, const AudioRange& range, std::string* error);

// The best audio stream of `input`, a container whose other streams are
// read by others too (an overlay's footage): decoded from its start, the
// frames before the range dropped.
std::unique_ptr<AudioStream> OpenDecodedFrom(std::shared_ptr<Demuxer> input, const AudioRange& range,
                                             std::string* error);

}  // namespace vumara::app
