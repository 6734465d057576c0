#include "apps/vumara/encoder_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "apps/vumara/codec_tables.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace vumara::app {
namespace {

const VideoCodec kVideoCodecs[] = {
    {"h264", "x264", {"libx264"}, true, "medium", AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE},
    {"h265", "hevc", {"libx265"}, true, "medium", AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE},
    {"vp9", nullptr, {"libvpx-vp9"}, true, nullptr, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVA420P},
    {"av1", nullptr, {"libsvtav1", "libaom-av1"}, true, nullptr, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE},
    {"ffv1", nullptr, {"ffv1"}, false, nullptr, kFramePixels, kKeyedPixels},
    {"raw", "rawvideo", {"rawvideo"}, false, nullptr, kFramePixels, kKeyedPixels},
    // ProRes 4444 where alpha is asked for, 422 otherwise.
    {"prores", nullptr, {"prores_ks"}, false, nullptr, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUVA444P10LE},
    // An animated GIF: one palette for the whole video (palette.h).
    {"gif", nullptr, {"gif"}, false, nullptr, AV_PIX_FMT_PAL8, AV_PIX_FMT_NONE},
};

const AudioCodec kAudioCodecs[] = {
    {"aac", {"aac"}, true},    {"opus", {"libopus", "opus"}, true}, {"vorbis", {"libvorbis"}, true},
    {"flac", {"flac"}, false}, {"pcm", {"pcm_s16le"}, false},       {"none", {}, false},
};

// The containers the tool names by extension or knows well. A container
// is one row; any other muxer that libavformat has can still be named with
// -f, and then takes the defaults of the last row.
struct Container {
  const char* muxer;
  std::vector<const char*> extensions;  // lower case, without the dot
  const char* video;                    // default video codec (a row of kVideoCodecs)
  const char* audio;                    // default audio codec (a row of kAudioCodecs)
  bool movflags;                        // takes the MP4 family's movflags
  // Holds raw frames as they are (Matroska keeps raw RGB frames only in a
  // compatibility mode whose frames do not read back as they were written).
  bool raw_frames;
  // Codecs it holds where libavformat's query cannot tell (its muxer
  // keeps no table of them).
  std::vector<AVCodecID> also_holds;
};

const Container kContainers[] = {
    {"mp4", {"mp4"}, "h264", "aac", true, true, {}},
    {"matroska", {"mkv"}, "h264", "aac", false, false, {}},
    {"webm", {"webm"}, "vp9", "opus", false, false, {}},
    {"mov", {"mov"}, "h264", "aac", true, true, {}},
    {"nut", {"nut"}, "h264", "aac", false, true, {}},
    {"mpegts",
     {"ts"},
     "h264",
     "aac",
     false,
     true,
     {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_AAC, AV_CODEC_ID_OPUS}},
    // PCM: the sound every player of AVI files reads.
    {"avi", {"avi"}, "h264", "pcm", false, true, {}},
    {"gif", {"gif"}, "gif", "none", false, true, {}},
    {"rawvideo", {}, "raw", "none", false, true, {}},
    {nullptr, {}, "h264", "aac", false, true, {}},  // any other muxer
};

const Container& FindContainer(const std::string& muxer) {
  for (const Container& c : kContainers) {
    if (c.muxer == nullptr || muxer == c.muxer) return c;
  }
  return kContainers[std::size(kContainers) - 1];
}

// The presets of the H.264 and H.265 encoders, fastest first.
constexpr const char* kPresetNames =
    "ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow, placebo";

bool KnownPreset(const std::string& name) {
  const std::string list = std::string(", ") + kPresetNames + ",";
  return !name.empty() && name.find(',') == std::string::npos && name.find(' ') == std::string::npos &&
         list.find(", " + name + ",") != std::string::npos;
}

const AVCodec* FirstEncoder(const std::vector<const char*>& names) {
  for (const char* name : names) {
    if (const AVCodec* codec = avcodec_find_encoder_by_name(name)) return codec;
  }
  return nullptr;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const VideoCodec* FindVideoCodec(const std::string& name) {
  for (const VideoCodec& c : kVideoCodecs) {
    if (name == c.name || (c.alias != nullptr && name == c.alias)) return &c;
  }
  return nullptr;
}

const AudioCodec* FindAudioCodec(const std::string& name) {
  for (const AudioCodec& c : kAudioCodecs) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// The last message the libraries logged at error level, for our own line.
std::mutex g_log_mutex;
std::string g_last_log;

void CaptureLog(void* avcl, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[1024];
  // No "[codec @ 0x...]" prefix: an address means nothing to a user.
  int print_prefix = 0;
  av_log_format_line2(avcl, level, format, args, line, sizeof line, &print_prefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return;
  std::lock_guard<std::mutex> hold(g_log_mutex);
  g_last_log = text;
}

std::string TakeLog() {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  return std::exchange(g_last_log, std::string());
}

}  // namespace

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  std::string cause = text;
  const std::string log = TakeLog();
  if (!log.empty()) cause += " (" + log + ")";
  return cause;
}

void CaptureLibraryLog() { av_log_set_callback(CaptureLog); }

namespace {

// "192k", "1.5M", "96000": bits a second.
std::optional<int64_t> ParseBitrate(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !(value > 0)) return std::nullopt;
  double scale = 1.0;
  const std::string unit = end;
  if (unit == "k" || unit == "K") {
    scale = 1e3;
  } else if (unit == "M" || unit == "m") {
    scale = 1e6;
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  const double bits = value * scale;
  if (bits < 1000 || bits > 1e9) return std::nullopt;
  return static_cast<int64_t>(bits);
}

bool Supports(const AVPixelFormat* list, AVPixelFormat format) {
  if (list == nullptr) return true;
  for (; *list != AV_PIX_FMT_NONE; ++list) {
    if (*list == format) return true;
  }
  return false;
}

// The preset asked for, or the codec's default; a cause in *error for one
// the encoder does not take.
std::optional<std::string> ResolvePreset(const EncoderOptions& o, const VideoCodec& row, const AVCodec& codec,
                                         std::string* error) {
  const bool has_preset =
      av_opt_find(const_cast<AVClass**>(&codec.priv_class), "preset", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
  if (!o.preset.empty() && !has_preset) {
    *error = std::string("--preset is not an option of ") + row.name;
    return std::nullopt;
  }
  const std::string preset = !o.preset.empty() ? o.preset : (row.preset != nullptr ? row.preset : "");
  if (row.preset != nullptr && !KnownPreset(preset)) {
    // x264 and x265 would print their own complaint; ours is one line.
    *error = std::string("--preset for ") + row.name + " takes one of " + kPresetNames + ", not \"" + preset + "\"";
    return std::nullopt;
  }
  return preset;
}

// Whether `container` holds `codec`, by libavformat's own query; where the
// muxer cannot tell, by the container's row.
bool Holds(const AVOutputFormat* format, const std::string& container, AVCodecID codec) {
  const int answer = avformat_query_codec(format, codec, FF_COMPLIANCE_NORMAL);
  if (answer >= 0) return answer == 1;
  const std::vector<AVCodecID>& known = FindContainer(container).also_holds;
  return std::find(known.begin(), known.end(), codec) != known.end();
}

// A cause in *error unless the container holds both chosen codecs.
bool CheckPair(const std::string& container, const VideoChoice& video, const AudioChoice& audio, std::string* error) {
  const AVOutputFormat* format = av_guess_format(container.c_str(), nullptr, nullptr);
  for (const auto& [codec, name, kind] :
       {std::tuple{video.codec, video.row->name, "video"}, {audio.codec, audio.row->name, "audio"}}) {
    if (codec == nullptr || Holds(format, container, codec->id)) continue;
    *error = container + " does not hold " + name + " " + kind + "; choose another codec or container";
    return false;
  }
  if (video.codec->id == AV_CODEC_ID_RAWVIDEO && !FindContainer(container).raw_frames) {
    *error = "Matroska does not hold raw frames; use -c ffv1 (lossless) or -f nut";
    return false;
  }
  return true;
}

}  // namespace

bool ResolveVideo(const EncoderOptions& o, const std::string& container, VideoChoice* choice, std::string* error) {
  std::string name = o.video_codec;
  if (name.empty()) name = FindContainer(container).video;
  const VideoCodec* row = FindVideoCodec(Lower(name));
  const AVCodec* codec = row != nullptr ? FirstEncoder(row->encoders) : nullptr;
  if (codec == nullptr) {
    *error = "--codec takes one of " + VideoCodecNames() + ", not \"" + name + "\"";
    return false;
  }
  AVPixelFormat pixels = o.transparent ? row->alpha : row->pixels;
  if (pixels == AV_PIX_FMT_NONE) {
    *error = std::string("--transparent needs a codec that keeps alpha (ffv1, prores, vp9, raw), not ") + row->name;
    return false;
  }
  if (!o.pixel_format.empty()) {
    pixels = av_get_pix_fmt(o.pixel_format.c_str());
    if (pixels == AV_PIX_FMT_NONE || !Supports(codec->pix_fmts, pixels)) {
      *error = "--pix-fmt \"" + o.pixel_format + "\" is not a pixel format that " + row->name + " encodes";
      return false;
    }
    if (o.transparent && (av_pix_fmt_desc_get(pixels)->flags & AV_PIX_FMT_FLAG_ALPHA) == 0) {
      *error = "--transparent needs a pixel format with alpha, not \"" + o.pixel_format + "\"";
      return false;
    }
  }
  if (o.crf && !row->crf) {
    *error = std::string("--crf is for the lossy codecs; ") + row->name + " keeps every pixel";
    return false;
  }
  const std::optional<std::string> preset = ResolvePreset(o, *row, *codec, error);
  if (!preset) return false;
  *choice = VideoChoice{row, codec, pixels, *preset};
  return true;
}

bool ResolveAudio(const EncoderOptions& o, const std::string& container, bool silent_container, AudioChoice* choice,
                  std::string* error) {
  std::string name = o.audio_codec;
  if (name.empty()) name = silent_container ? "none" : FindContainer(container).audio;
  const AudioCodec* row = FindAudioCodec(Lower(name));
  const AVCodec* codec = row != nullptr ? FirstEncoder(row->encoders) : nullptr;
  if (row == nullptr || (codec == nullptr && !row->encoders.empty())) {
    *error = "--audio-codec takes one of " + AudioCodecNames() + ", not \"" + name + "\"";
    return false;
  }
  const std::optional<int64_t> bits = ParseBitrate(o.audio_bitrate);
  if (!bits) {
    *error = "--audio-bitrate takes bits a second such as 192k, not \"" + o.audio_bitrate + "\"";
    return false;
  }
  *choice = AudioChoice{row, codec, *bits};
  return true;
}

bool TakesMovflags(const std::string& container) { return FindContainer(container).movflags; }

std::string ContainerForName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
  const std::string ext = Lower(name.substr(dot + 1));
  for (const Container& c : kContainers) {
    for (const char* e : c.extensions) {
      if (ext == e) return c.muxer;
    }
  }
  return "";
}

std::string ContainerExtensions() {
  std::string names;
  for (const Container& c : kContainers) {
    for (const char* e : c.extensions) names += (names.empty() ? "." : ", .") + std::string(e);
  }
  return names;
}

std::string ContainerNames() {
  std::string names;
  for (const Container& c : kContainers) {
    // Raw frames alone are a container for frames, not a video.
    if (c.muxer != nullptr && c.audio != std::string("none"))
      names += (names.empty() ? "" : ", ") + std::string(c.muxer);
  }
  return names;
}

namespace {

// The default of any other muxer, then each named container's own where it
// differs: "h264; vp9 for webm, gif for gif".
std::string DefaultCodecs(const char* Container::*codec) {
  const Container& other = kContainers[std::size(kContainers) - 1];
  std::string text = other.*codec;
  std::string own;
  for (const Container& c : kContainers) {
    if (c.muxer == nullptr || c.extensions.empty() || std::string(c.*codec) == other.*codec) continue;
    own += (own.empty() ? "; " : ", ") + std::string(c.*codec) + " for " + c.muxer;
  }
  return text + own;
}

}  // namespace

std::string DefaultVideoCodecs() { return DefaultCodecs(&Container::video); }

std::string DefaultAudioCodecs() { return DefaultCodecs(&Container::audio); }

bool CheckEncoderOptions(const EncoderOptions& options, const std::string& container, std::string* error) {
  if (!ValidContainer(container, error)) return false;
  VideoChoice video;
  AudioChoice audio;
  const AVOutputFormat* format = av_guess_format(container.c_str(), nullptr, nullptr);
  const bool silent = format != nullptr && format->audio_codec == AV_CODEC_ID_NONE;
  return ResolveVideo(options, container, &video, error) && ResolveAudio(options, container, silent, &audio, error) &&
         CheckPair(container, video, audio, error);
}

bool ValidContainer(const std::string& format, std::string* error) {
  const AVOutputFormat* muxer = av_guess_format(format.c_str(), nullptr, nullptr);
  if (muxer == nullptr || muxer->video_codec == AV_CODEC_ID_NONE || (muxer->flags & AVFMT_NOFILE) != 0) {
    *error = "-f takes a video container such as " + ContainerNames() + ", not \"" + format + "\"";
    return false;
  }
  return true;
}

std::string VideoCodecNames() {
  std::string names;
  for (const VideoCodec& c : kVideoCodecs) {
    if (FirstEncoder(c.encoders) == nullptr) continue;
    names += (names.empty() ? "" : ", ") + std::string(c.name);
  }
  return names;
}

std::string AudioCodecNames() {
  std::string names;
  for (const AudioCodec& c : kAudioCodecs) {
    if (!c.encoders.empty() && FirstEncoder(c.encoders) == nullptr) continue;
    names += (names.empty() ? "" : ", ") + std::string(c.name);
  }
  return names;
}

}  // namespace vumara::app
