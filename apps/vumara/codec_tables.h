// The codecs and containers the video encoder knows, as tables, and what
// the options resolve to: the encoder's own files share these; commands see
// encoder_choice.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/vumara/encoder_choice.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

namespace vumara::app {

// The frames as the control draws them: 0x00RRGGBB in memory order is B, G,
// R, unused.
inline constexpr AVPixelFormat kFramePixels = AV_PIX_FMT_BGR0;
inline constexpr int kDefaultCrf = 18;

struct VideoCodec {
  const char* name;
  const char* alias;
  std::vector<const char*> encoders;  // the first one this build has
  bool crf;                           // has a constant-quality mode
  const char* preset;                 // default preset, or null
  AVPixelFormat pixels;               // default pixel format
  AVPixelFormat alpha;                // the default with --transparent; NONE: the codec keeps no alpha
};

// The frames with the transparent colour keyed out: 0xAARRGGBB, B, G, R, A
// in memory order.
inline constexpr AVPixelFormat kKeyedPixels = AV_PIX_FMT_BGRA;

struct AudioCodec {
  const char* name;
  std::vector<const char*> encoders;
  bool bitrate;  // takes --audio-bitrate
};

// What the options choose for the video, settled before anything is opened.
struct VideoChoice {
  const VideoCodec* row = nullptr;
  const AVCodec* codec = nullptr;
  AVPixelFormat pixels = AV_PIX_FMT_NONE;
  std::string preset;  // empty: the encoder has none
};

// ... and for the audio: no codec for none.
struct AudioChoice {
  const AudioCodec* row = nullptr;
  const AVCodec* codec = nullptr;
  int64_t bitrate = 0;
};

bool ResolveVideo(const EncoderOptions& options, const std::string& container, VideoChoice* choice, std::string* error);
// `silent_container` says the container holds no audio by default.
bool ResolveAudio(const EncoderOptions& options, const std::string& container, bool silent_container,
                  AudioChoice* choice, std::string* error);
// Whether the container takes the MP4 family's movflags.
bool TakesMovflags(const std::string& container);

// A library error code as text, with the last message the libraries logged
// at error level (CaptureLibraryLog) in brackets.
std::string AvError(int code);
// From now on the libraries' messages are kept for AvError, not printed.
void CaptureLibraryLog();

}  // namespace vumara::app
