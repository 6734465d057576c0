// The choice of a video's container and codecs from the command line:
// the names the tool takes, their defaults, and the checks made before
// anything is opened (the details are in codec_tables.h).
#pragma once

#include <optional>
#include <string>

namespace vumara::app {

// What the command line chose; empty fields take the container's defaults.
struct EncoderOptions {
  std::string format;        // a muxer name ("mp4", "matroska", ...); empty: by the output's extension
  std::string video_codec;   // h264, h265, vp9, av1, ffv1 or raw
  std::optional<int> crf;    // default 18 where the codec has a constant-quality mode
  std::string preset;        // default "medium" for h264 and h265
  std::string pixel_format;  // default yuv420p (bgr0, the frames' own, for ffv1 and raw)
  std::string audio_codec;   // aac, opus, vorbis, flac, pcm or none
  std::string audio_bitrate = "192k";
  // --transparent: the background colour's pixels get alpha 0, every other
  // pixel alpha 255 (the codec must keep alpha).
  bool transparent = false;
};

// The muxer for an output name by its extension (ContainerExtensions), in
// any case. Empty when the name says nothing.
std::string ContainerForName(const std::string& name);
// The extensions that name a container (".mp4, .mkv, ..."), for help and
// messages.
std::string ContainerExtensions();
// The containers the tool knows by name ("mp4, matroska, ..."), for help
// and messages; -f takes any other muxer too.
std::string ContainerNames();
// A cause in *error unless `format` is a muxer this build can write to a file.
bool ValidContainer(const std::string& format, std::string* error);
// Checks what the options name (codecs this build can encode, pixel format,
// quality, preset, bit rate) against the container, and asks the container
// whether it holds the codecs chosen, before anything is opened: a cause in
// *error for a bad value.
bool CheckEncoderOptions(const EncoderOptions& options, const std::string& container, std::string* error);

// The codec names --codec and --audio-codec take, with those this build of
// the libraries can encode, for help and messages.
std::string VideoCodecNames();
std::string AudioCodecNames();
// The default codecs, with the containers whose own differ ("h264; vp9 for
// webm, ..."), for help.
std::string DefaultVideoCodecs();
std::string DefaultAudioCodecs();

}  // namespace vumara::app
