#include "apps/vumara/video_encoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <mutex>
#include <span>
#include <thread>
#include <tuple>
#include <utility>

#include "apps/vumara/pixel_size.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vumara::app {
namespace {

// Changes what another thread waits for, under the lock it waits with, and
// wakes the waiting threads once the lock is free.
template <class Change>
void ChangeAndNotify(std::mutex& mutex, std::condition_variable& changed, Change change) {
  {
    std::lock_guard<std::mutex> hold(mutex);
    change();
  }
  changed.notify_all();
}

// The frames as the control draws them: 0x00RRGGBB in memory order is B, G,
// R, unused.
constexpr AVPixelFormat kFramePixels = AV_PIX_FMT_BGR0;

struct VideoCodec {
  const char* name;
  const char* alias;
  std::vector<const char*> encoders;  // the first one this build has
  bool crf;                           // has a constant-quality mode
  const char* preset;                 // default preset, or null
  AVPixelFormat pixels;               // default pixel format
};

const VideoCodec kVideoCodecs[] = {
    {"h264", "x264", {"libx264"}, true, "medium", AV_PIX_FMT_YUV420P},
    {"h265", "hevc", {"libx265"}, true, "medium", AV_PIX_FMT_YUV420P},
    {"vp9", nullptr, {"libvpx-vp9"}, true, nullptr, AV_PIX_FMT_YUV420P},
    {"av1", nullptr, {"libsvtav1", "libaom-av1"}, true, nullptr, AV_PIX_FMT_YUV420P},
    {"ffv1", nullptr, {"ffv1"}, false, nullptr, kFramePixels},
    {"raw", "rawvideo", {"rawvideo"}, false, nullptr, kFramePixels},
};

struct AudioCodec {
  const char* name;
  std::vector<const char*> encoders;
  bool bitrate;  // takes --audio-bitrate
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
  // Codecs it holds where libavformat's query cannot tell (its muxer
  // keeps no table of them).
  std::vector<AVCodecID> also_holds;
};

const Container kContainers[] = {
    {"mp4", {"mp4"}, "h264", "aac", true, {}},
    {"matroska", {"mkv"}, "h264", "aac", false, {}},
    {"webm", {"webm"}, "vp9", "opus", false, {}},
    {"mov", {"mov"}, "h264", "aac", true, {}},
    {"nut", {"nut"}, "h264", "aac", false, {}},
    {"mpegts", {}, "h264", "aac", false, {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_AAC, AV_CODEC_ID_OPUS}},
    {"rawvideo", {}, "raw", "none", false, {}},
    {nullptr, {}, "h264", "aac", false, {}},  // any other muxer
};

const Container& FindContainer(const std::string& muxer) {
  for (const Container& c : kContainers) {
    if (c.muxer == nullptr || muxer == c.muxer) return c;
  }
  return kContainers[std::size(kContainers) - 1];
}

constexpr int kDefaultCrf = 18;
constexpr int kAudioLeadSeconds = 2;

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

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  std::string cause = text;
  const std::string log = TakeLog();
  if (!log.empty()) cause += " (" + log + ")";
  return cause;
}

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

// What the options choose for the video, settled before anything is opened.
struct VideoChoice {
  const VideoCodec* row = nullptr;
  const AVCodec* codec = nullptr;
  AVPixelFormat pixels = AV_PIX_FMT_NONE;
  std::string preset;  // empty: the encoder has none
};

bool ResolveVideo(const EncoderOptions& o, const std::string& container, VideoChoice* choice, std::string* error) {
  std::string name = o.video_codec;
  if (name.empty()) name = FindContainer(container).video;
  const VideoCodec* row = FindVideoCodec(Lower(name));
  const AVCodec* codec = row != nullptr ? FirstEncoder(row->encoders) : nullptr;
  if (codec == nullptr) {
    *error = "--codec takes one of " + VideoCodecNames() + ", not \"" + name + "\"";
    return false;
  }
  AVPixelFormat pixels = row->pixels;
  if (!o.pixel_format.empty()) {
    pixels = av_get_pix_fmt(o.pixel_format.c_str());
    if (pixels == AV_PIX_FMT_NONE || !Supports(codec->pix_fmts, pixels)) {
      *error = "--pix-fmt \"" + o.pixel_format + "\" is not a pixel format that " + row->name + " encodes";
      return false;
    }
  }
  if (o.crf && !row->crf) {
    *error = std::string("--crf is for the lossy codecs; ") + row->name + " keeps every pixel";
    return false;
  }
  const bool has_preset =
      av_opt_find(const_cast<AVClass**>(&codec->priv_class), "preset", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
  if (!o.preset.empty() && !has_preset) {
    *error = std::string("--preset is not an option of ") + row->name;
    return false;
  }
  const std::string preset = !o.preset.empty() ? o.preset : (row->preset != nullptr ? row->preset : "");
  if (row->preset != nullptr && !KnownPreset(preset)) {
    // x264 and x265 would print their own complaint; ours is one line.
    *error = std::string("--preset for ") + row->name + " takes one of " + kPresetNames + ", not \"" + preset + "\"";
    return false;
  }
  if (codec->id == AV_CODEC_ID_RAWVIDEO && (container == "matroska" || container == "webm")) {
    // Matroska keeps raw RGB frames only in a compatibility mode whose frames
    // do not read back as they were written.
    *error = "Matroska does not hold raw frames; use -c ffv1 (lossless) or -f nut";
    return false;
  }
  *choice = VideoChoice{row, codec, pixels, preset};
  return true;
}

// The audio codec (null for none) and bit rate the options choose;
// `silent_container` says the container holds no audio by default.
bool ResolveAudio(const EncoderOptions& o, const std::string& container, bool silent_container,
                  const AudioCodec** chosen, const AVCodec** codec, int64_t* bitrate, std::string* error) {
  std::string name = o.audio_codec;
  if (name.empty()) name = silent_container ? "none" : FindContainer(container).audio;
  const AudioCodec* row = FindAudioCodec(Lower(name));
  *chosen = row;
  *codec = row != nullptr ? FirstEncoder(row->encoders) : nullptr;
  if (row == nullptr || (*codec == nullptr && !row->encoders.empty())) {
    *error = "--audio-codec takes one of " + AudioCodecNames() + ", not \"" + name + "\"";
    return false;
  }
  const std::optional<int64_t> bits = ParseBitrate(o.audio_bitrate);
  if (!bits) {
    *error = "--audio-bitrate takes bits a second such as 192k, not \"" + o.audio_bitrate + "\"";
    return false;
  }
  *bitrate = *bits;
  return true;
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
bool CheckPair(const std::string& container, const AVCodec* video, const char* video_name, const AVCodec* audio,
               const char* audio_name, std::string* error) {
  const AVOutputFormat* format = av_guess_format(container.c_str(), nullptr, nullptr);
  for (const auto& [codec, name, kind] : {std::tuple{video, video_name, "video"}, {audio, audio_name, "audio"}}) {
    if (codec == nullptr || Holds(format, container, codec->id)) continue;
    *error = container + " does not hold " + name + " " + kind + "; choose another codec or container";
    return false;
  }
  return true;
}

// Output through the command's OutputFile descriptor: the muxer opens no
// file of its own.
int WriteOutput(void* opaque, uint8_t* data, int size) {
  const int fd = *static_cast<int*>(opaque);
  int left = size;
  while (left > 0) {
    const ssize_t n = write(fd, data, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    data += n;
    left -= static_cast<int>(n);
  }
  return size;
}

int64_t SeekOutput(void* opaque, int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
  }
  const off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// Reading back what was written (an MP4's index moved to the front), from
// the same file by its descriptor, at a position of its own.
struct ReadBack {
  int fd;
  int64_t position = 0;
};

int ReadOutput(void* opaque, uint8_t* data, int size) {
  auto* back = static_cast<ReadBack*>(opaque);
  const ssize_t n = pread(back->fd, data, static_cast<size_t>(size), back->position);
  if (n < 0) return AVERROR(errno);
  if (n == 0) return AVERROR_EOF;
  back->position += n;
  return static_cast<int>(n);
}

int64_t SeekReadBack(void* opaque, int64_t offset, int whence) {
  auto* back = static_cast<ReadBack*>(opaque);
  struct stat st {};
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return fstat(back->fd, &st) == 0 ? st.st_size : AVERROR(errno);
    case SEEK_SET:
      back->position = offset;
      break;
    case SEEK_CUR:
      back->position += offset;
      break;
    case SEEK_END:
      if (fstat(back->fd, &st) != 0) return AVERROR(errno);
      back->position = st.st_size + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  return back->position;
}

constexpr int kIoBufferBytes = 1 << 18;

AVIOContext* NewIo(void* opaque, bool write, bool seekable, bool read_back) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return nullptr;
  AVIOContext* io =
      avio_alloc_context(buffer, kIoBufferBytes, write ? 1 : 0, opaque, read_back ? ReadOutput : nullptr,
                         write ? WriteOutput : nullptr, seekable ? (read_back ? SeekReadBack : SeekOutput) : nullptr);
  if (io == nullptr) {
    av_free(buffer);
    return nullptr;
  }
  io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
  return io;
}

void FreeIo(AVIOContext** io) {
  if (*io == nullptr) return;
  av_freep(&(*io)->buffer);
  avio_context_free(io);
}

}  // namespace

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

bool CheckEncoderOptions(const EncoderOptions& options, const std::string& container, std::string* error) {
  if (!ValidContainer(container, error)) return false;
  VideoChoice video;
  const AudioCodec* row = nullptr;
  const AVCodec* audio = nullptr;
  int64_t bitrate = 0;
  const AVOutputFormat* format = av_guess_format(container.c_str(), nullptr, nullptr);
  const bool silent = format != nullptr && format->audio_codec == AV_CODEC_ID_NONE;
  return ResolveVideo(options, container, &video, error) &&
         ResolveAudio(options, container, silent, &row, &audio, &bitrate, error) &&
         CheckPair(container, video.codec, video.row->name, audio, row->name, error);
}

bool ValidContainer(const std::string& format, std::string* error) {
  const AVOutputFormat* muxer = av_guess_format(format.c_str(), nullptr, nullptr);
  if (muxer == nullptr || muxer->video_codec == AV_CODEC_ID_NONE || (muxer->flags & AVFMT_NOFILE) != 0) {
    *error = "-f takes a video container such as mp4, matroska, webm, mov or nut, not \"" + format + "\"";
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

struct VideoEncoder::State {
  VideoJob job;
  std::unique_ptr<OutputFile> output;
  std::unique_ptr<AudioStream> audio;
  int fd = -1;

  AVFormatContext* mux = nullptr;
  AVIOContext* io = nullptr;
  bool header_written = false;

  // Video.
  AVCodecContext* video = nullptr;
  AVStream* video_stream = nullptr;
  // The encoder's input frames: one is filled from the window while the
  // encoder takes the other.
  AVFrame* pictures[2] = {};
  SwsContext* convert = nullptr;
  bool raw_in_place = false;     // raw frames written from the window itself
  bool same_pixels = false;      // the encoder takes the frames' own format
  std::vector<uint32_t> padded;  // odd sizes: the frame with a black edge
  int32_t coded_width = 0;
  int32_t coded_height = 0;
  int64_t next_frame = 0;
  AVPacket* packet = nullptr;

  // Audio.
  AVCodecContext* sound = nullptr;
  AVStream* sound_stream = nullptr;
  SwrContext* resample = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* sound_frame = nullptr;
  // The audio is encoded on a thread of its own, ahead of the video by at
  // most kAudioLead, so neither encoder waits for the other and the packets
  // held stay few whatever the length.
  std::thread sound_worker;
  std::mutex sound_mutex;
  std::condition_variable sound_changed;
  std::deque<AVPacket*> sound_queue;  // encoded, waiting for the video to pass them; guarded by sound_mutex
  int64_t sound_wanted = 0;           // the muxer needs packets through this dts (sound time base)
  bool sound_finished = false;        // no more packets will come
  bool sound_stop = false;
  std::string sound_failure;
  std::vector<float> read_buffer;
  int64_t sound_samples = 0;  // sent to the encoder
  bool sound_input_done = false;
  bool sound_done = true;

  // The threads and their hand-overs: the frame from the window into an
  // input frame on one (worker), the input frames into the encoder on
  // another (encode_worker), so a frame is converted while the last is
  // encoded. Raw frames go from the window to the file on the first alone.
  std::thread worker;
  std::thread encode_worker;
  std::mutex mutex;
  std::condition_variable changed;
  const vumara::Control* pending = nullptr;  // a frame waiting to be taken
  bool stopping = false;
  std::deque<AVFrame*> free_pictures;   // of `pictures`, to be filled
  std::deque<AVFrame*> ready_pictures;  // filled, in frame order, for the encoder
  bool converting_done = false;         // no more will be filled
  std::string failure;                  // the first error; the encoder stops there

  ~State();
  bool OpenVideo(std::string* error);
  bool OpenAudio(std::string* error);
  bool OpenMuxer(std::string* error);
  void Run();
  void RunEncoder();
  void StopWorkers();
  bool Take(AVFrame* picture, const uint32_t* pixels, PixelSize size, std::string* error);
  bool EncodePicture(AVFrame* frame, std::string* error);
  bool WriteVideoPacket(AVPacket* packet, std::string* error);
  bool WriteAudioThrough(int64_t time, AVRational time_base, std::string* error);
  bool EncodeAudioFrame(std::vector<AVPacket*>* out, std::string* error);
  void RunAudio();
  void StopAudio();
  bool Finish(std::string* error);
  void Fail(const std::string& cause);
  std::string Failure();
};

VideoEncoder::State::~State() {
  StopAudio();
  StopWorkers();
  avcodec_free_context(&video);
  avcodec_free_context(&sound);
  for (AVFrame*& picture : pictures) av_frame_free(&picture);
  av_frame_free(&sound_frame);
  av_packet_free(&packet);
  for (AVPacket* p : sound_queue) av_packet_free(&p);
  sws_freeContext(convert);
  swr_free(&resample);
  if (fifo != nullptr) av_audio_fifo_free(fifo);
  if (mux != nullptr) avformat_free_context(mux);
  FreeIo(&io);
}

void VideoEncoder::State::Fail(const std::string& cause) {
  std::lock_guard<std::mutex> hold(mutex);
  if (failure.empty()) failure = cause;
  changed.notify_all();
}

std::string VideoEncoder::State::Failure() {
  std::lock_guard<std::mutex> hold(mutex);
  return failure;
}

bool VideoEncoder::State::OpenVideo(std::string* error) {
  const EncoderOptions& o = job.options;
  VideoChoice choice;
  if (!ResolveVideo(o, job.container, &choice, error)) return false;
  const VideoCodec* row = choice.row;
  const AVCodec* codec = choice.codec;
  const AVPixelFormat pixels = choice.pixels;

  // Chroma shared by pixel pairs needs even sides: an odd edge gets one row
  // or column of black rather than a refusal.
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixels);
  const int32_t wmask = (1 << desc->log2_chroma_w) - 1;
  const int32_t hmask = (1 << desc->log2_chroma_h) - 1;
  coded_width = (job.width + wmask) & ~wmask;
  coded_height = (job.height + hmask) & ~hmask;

  video = avcodec_alloc_context3(codec);
  if (video == nullptr) {
    *error = "out of memory";
    return false;
  }
  video->width = coded_width;
  video->height = coded_height;
  video->pix_fmt = pixels;
  video->time_base = AVRational{job.fps.den, job.fps.num};
  video->framerate = AVRational{job.fps.num, job.fps.den};
  video->sample_aspect_ratio = AVRational{1, 1};
  video->thread_count = 0;
  if (mux->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVDictionary* settings = nullptr;
  if (row->crf) {
    video->bit_rate = 0;  // quality alone decides, for the codecs that also take a rate
    av_dict_set_int(&settings, "crf", o.crf.value_or(kDefaultCrf), 0);
  }
  const std::string& preset = choice.preset;
  if (!preset.empty()) av_dict_set(&settings, "preset", preset.c_str(), 0);
  if (std::strcmp(codec->name, "libx265") == 0) av_dict_set(&settings, "x265-params", "log-level=error", 0);
  if (std::strcmp(codec->name, "libvpx-vp9") == 0) av_dict_set(&settings, "row-mt", "1", 0);
  const int rc = avcodec_open2(video, codec, &settings);
  const bool unused = av_dict_count(settings) > 0;
  av_dict_free(&settings);
  if (rc < 0) {
    *error = std::string("cannot start the ") + row->name + " encoder: " + AvError(rc);
    return false;
  }
  if (unused) {
    *error = std::string("the ") + row->name + " encoder does not take the settings given";
    return false;
  }

  video_stream = avformat_new_stream(mux, nullptr);
  if (video_stream == nullptr || avcodec_parameters_from_context(video_stream->codecpar, video) < 0) {
    *error = "out of memory";
    return false;
  }
  video_stream->time_base = video->time_base;
  video_stream->avg_frame_rate = video->framerate;
  video_stream->sample_aspect_ratio = video->sample_aspect_ratio;

  const bool padding = coded_width != job.width || coded_height != job.height;
  raw_in_place = codec->id == AV_CODEC_ID_RAWVIDEO && pixels == kFramePixels && !padding;
  same_pixels = pixels == kFramePixels;
  if (padding) padded.assign(static_cast<size_t>(coded_width) * coded_height, 0x000000);
  packet = av_packet_alloc();
  if (packet == nullptr) {
    *error = "out of memory";
    return false;
  }
  for (AVFrame*& picture : pictures) {
    if (raw_in_place) break;
    picture = av_frame_alloc();
    if (picture == nullptr) {
      *error = "out of memory";
      return false;
    }
    picture->format = pixels;
    picture->width = coded_width;
    picture->height = coded_height;
    if (av_frame_get_buffer(picture, 0) < 0) {
      *error = "out of memory";
      return false;
    }
    free_pictures.push_back(picture);
  }
  if (!same_pixels) {
    convert = sws_alloc_context();
    if (convert == nullptr) {
      *error = "out of memory";
      return false;
    }
    av_opt_set_int(convert, "srcw", coded_width, 0);
    av_opt_set_int(convert, "srch", coded_height, 0);
    av_opt_set_int(convert, "src_format", kFramePixels, 0);
    av_opt_set_int(convert, "dstw", coded_width, 0);
    av_opt_set_int(convert, "dsth", coded_height, 0);
    av_opt_set_int(convert, "dst_format", pixels, 0);
    av_opt_set_int(convert, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(convert, "threads", 0, 0);
    if (sws_init_context(convert, nullptr, nullptr) < 0) {
      *error = std::string("cannot convert frames to ") + av_get_pix_fmt_name(pixels);
      return false;
    }
  }
  return true;
}

bool VideoEncoder::State::OpenAudio(std::string* error) {
  const EncoderOptions& o = job.options;
  const AudioCodec* row = nullptr;
  const AVCodec* codec = nullptr;
  int64_t bitrate = 0;
  if (!ResolveAudio(o, job.container, mux->oformat->audio_codec == AV_CODEC_ID_NONE, &row, &codec, &bitrate, error)) {
    return false;
  }
  if (codec == nullptr || audio == nullptr) {
    audio.reset();  // a shared stream then keeps nothing for it
    sound_done = true;
    return true;
  }

  sound = avcodec_alloc_context3(codec);
  if (sound == nullptr) {
    *error = "out of memory";
    return false;
  }
  // The source's rate where the codec takes it, else the nearest it takes
  // above it (or its highest).
  const int rate = audio->SampleRate();
  sound->sample_rate = rate;
  if (codec->supported_samplerates != nullptr) {
    int best = 0;
    for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
      if (*r == rate) {
        best = rate;
        break;
      }
      if ((*r > rate && (best < rate || *r < best)) || (best<rate&& * r> best)) best = *r;
    }
    sound->sample_rate = best;
  }
  sound->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  if (codec->sample_fmts != nullptr) {
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
      if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) sound->sample_fmt = *f;
    }
  }
  // The source's channels, in the standard layout of that many, where the
  // codec has it; else stereo.
  AVChannelLayout source_layout;
  av_channel_layout_default(&source_layout, audio->Channels());
  av_channel_layout_copy(&sound->ch_layout, &source_layout);
  if (codec->ch_layouts != nullptr) {
    bool found = false;
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l) {
      if (av_channel_layout_compare(l, &source_layout) == 0) found = true;
    }
    if (!found) {
      av_channel_layout_uninit(&sound->ch_layout);
      av_channel_layout_default(&sound->ch_layout, 2);
    }
  }
  if (row->bitrate) sound->bit_rate = bitrate;
  sound->time_base = AVRational{1, sound->sample_rate};
  if (mux->oformat->flags & AVFMT_GLOBALHEADER) sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int rc = avcodec_open2(sound, codec, nullptr);
  if (rc < 0) {
    av_channel_layout_uninit(&source_layout);
    *error = std::string("cannot start the ") + row->name + " audio encoder: " + AvError(rc);
    return false;
  }
  sound_stream = avformat_new_stream(mux, nullptr);
  if (sound_stream == nullptr || avcodec_parameters_from_context(sound_stream->codecpar, sound) < 0) {
    av_channel_layout_uninit(&source_layout);
    *error = "out of memory";
    return false;
  }
  sound_stream->time_base = sound->time_base;

  const int swr_rc = swr_alloc_set_opts2(&resample, &sound->ch_layout, sound->sample_fmt, sound->sample_rate,
                                         &source_layout, AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
  av_channel_layout_uninit(&source_layout);
  if (swr_rc < 0 || swr_init(resample) < 0) {
    *error = "cannot convert the audio for the " + std::string(row->name) + " encoder";
    return false;
  }
  fifo = av_audio_fifo_alloc(sound->sample_fmt, sound->ch_layout.nb_channels, 1 << 14);
  sound_frame = av_frame_alloc();
  if (fifo == nullptr || sound_frame == nullptr) {
    *error = "out of memory";
    return false;
  }
  sound_done = false;
  return true;
}

bool VideoEncoder::State::OpenMuxer(std::string* error) {
  const AVOutputFormat* format = av_guess_format(job.container.c_str(), nullptr, nullptr);
  if (format == nullptr) {
    *error = "cannot write a \"" + job.container + "\" container";
    return false;
  }
  if (avformat_alloc_output_context2(&mux, format, nullptr, nullptr) < 0 || mux == nullptr) {
    *error = "out of memory";
    return false;
  }
  return true;
}

// The muxer's requests to open more files: only reading back the output it
// writes (as an MP4's index is moved to the front); it names nothing else.
int OpenFromMuxer(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**) {
  auto* state = static_cast<VideoEncoder::State*>(s->opaque);
  if (flags != AVIO_FLAG_READ || state == nullptr || !state->output->Seekable()) return AVERROR(EPERM);
  auto* back = new ReadBack{state->fd};
  *pb = NewIo(back, false, true, true);
  if (*pb == nullptr) {
    delete back;
    return AVERROR(ENOMEM);
  }
  return 0;
}

int CloseFromMuxer(AVFormatContext*, AVIOContext* pb) {
  if (pb == nullptr) return 0;
  delete static_cast<ReadBack*>(pb->opaque);
  FreeIo(&pb);
  return 0;
}

std::unique_ptr<VideoEncoder> VideoEncoder::Start(const VideoJob& job, std::unique_ptr<OutputFile> output,
                                                  std::unique_ptr<AudioStream> audio, std::string* error) {
  av_log_set_callback(CaptureLog);
  // SVT-AV1 writes its own notes to standard error unless told otherwise.
  setenv("SVT_LOG", "1", 0);
  std::unique_ptr<VideoEncoder> encoder(new VideoEncoder());
  encoder->state_ = std::make_unique<State>();
  State& s = *encoder->state_;
  s.job = job;
  s.output = std::move(output);
  s.audio = std::move(audio);
  s.fd = s.output->fd();
  if (!s.OpenMuxer(error) || !s.OpenVideo(error) || !s.OpenAudio(error)) return nullptr;

  s.io = NewIo(&s.fd, true, s.output->Seekable(), false);
  if (s.io == nullptr) {
    *error = "out of memory";
    return nullptr;
  }
  // Raw frames go from the window to the file in one write each.
  if (s.raw_in_place) s.io->direct = 1;
  s.mux->pb = s.io;
  s.mux->flags |= AVFMT_FLAG_CUSTOM_IO;
  s.mux->opaque = &s;
  s.mux->io_open = OpenFromMuxer;
  s.mux->io_close2 = CloseFromMuxer;
  AVDictionary* settings = nullptr;
  if (FindContainer(job.container).movflags) {
    // A file gets its index in front for players that stream it; a pipe or a
    // device cannot be gone back over, so it gets a fragmented file.
    av_dict_set(&settings, "movflags",
                s.output->Seekable() ? "+faststart" : "+frag_keyframe+empty_moov+default_base_moof", 0);
  }
  const int rc = avformat_write_header(s.mux, &settings);
  av_dict_free(&settings);
  if (rc < 0) {
    *error = "cannot write \"" + s.output->name() + "\": " + AvError(rc);
    return nullptr;
  }
  s.header_written = true;
  s.worker = std::thread([&s] { s.Run(); });
  if (!s.raw_in_place) s.encode_worker = std::thread([&s] { s.RunEncoder(); });
  if (s.sound != nullptr) s.sound_worker = std::thread([&s] { s.RunAudio(); });
  return encoder;
}

VideoEncoder::~VideoEncoder() { Abandon(); }

bool VideoEncoder::Write(const vumara::Control& control, std::string* error) {
  State& s = *state_;
  std::unique_lock<std::mutex> hold(s.mutex);
  if (s.failure.empty()) {
    s.pending = &control;
    s.changed.notify_all();
    // Until the encoder holds the frame: from then on a paint into the
    // window waits for it to finish reading.
    s.changed.wait(hold, [&] { return s.pending == nullptr || !s.failure.empty(); });
  }
  if (!s.failure.empty()) {
    *error = s.failure;
    return false;
  }
  return true;
}

void VideoEncoder::State::Run() {
  for (;;) {
    const vumara::Control* control = nullptr;
    {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return pending != nullptr || stopping; });
      if (pending == nullptr) return;
      control = pending;
    }
    // An input frame to fill, once the encoder has given one back.
    AVFrame* picture = nullptr;
    if (!raw_in_place) {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return !free_pictures.empty() || !failure.empty(); });
      if (!failure.empty()) return;
      picture = free_pictures.front();
      free_pictures.pop_front();
    }
    std::string error;
    bool ok = false;
    const vumara::Status lent =
        control->LendPixels([&](std::span<const uint32_t> pixels, int32_t width, int32_t height) {
          ChangeAndNotify(mutex, changed, [this] { pending = nullptr; });
          ok = Take(picture, pixels.data(), PixelSize{width, height}, &error);
        });
    if (!lent) {
      std::lock_guard<std::mutex> hold(mutex);
      pending = nullptr;
      error = "the control's window has no pixels";
    }
    if (!ok) {
      Fail(error);
      return;
    }
    if (picture != nullptr) ChangeAndNotify(mutex, changed, [&] { ready_pictures.push_back(picture); });
  }
}

void VideoEncoder::State::RunEncoder() {
  for (;;) {
    AVFrame* picture = nullptr;
    {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return !ready_pictures.empty() || converting_done || !failure.empty(); });
      if (!failure.empty() || ready_pictures.empty()) return;
      picture = ready_pictures.front();
      ready_pictures.pop_front();
    }
    std::string error;
    if (!EncodePicture(picture, &error)) {
      Fail(error);
      return;
    }
    ChangeAndNotify(mutex, changed, [&] { free_pictures.push_back(picture); });
  }
}

// Both threads end once every frame handed over has been encoded (or the
// first failure).
void VideoEncoder::State::StopWorkers() {
  ChangeAndNotify(mutex, changed, [this] { stopping = true; });
  if (worker.joinable()) worker.join();
  ChangeAndNotify(mutex, changed, [this] { converting_done = true; });
  if (encode_worker.joinable()) encode_worker.join();
}

// With the window's pixels held: they go into the encoder's input frame (or
// out to the file, for raw frames), after which the window is free again.
bool VideoEncoder::State::Take(AVFrame* picture, const uint32_t* pixels, PixelSize size, std::string* error) {
  if (size.cx != job.width || size.cy != job.height) {
    *error = "the control's window changed its size while rendering";
    return false;
  }
  const int64_t frame = next_frame++;
  if (raw_in_place) {
    av_packet_unref(packet);
    packet->data = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(pixels));
    packet->size = static_cast<int>(static_cast<size_t>(size.cx) * size.cy * 4);
    packet->pts = frame;
    packet->dts = frame;
    packet->duration = 1;
    packet->flags |= AV_PKT_FLAG_KEY;
    const bool written = WriteVideoPacket(packet, error);
    packet->data = nullptr;
    packet->size = 0;
    return written;
  }
  const uint32_t* source = pixels;
  if (!padded.empty()) {
    for (int32_t y = 0; y < job.height; ++y) {
      std::memcpy(padded.data() + static_cast<size_t>(y) * coded_width, pixels + static_cast<size_t>(y) * job.width,
                  static_cast<size_t>(job.width) * 4);
    }
    source = padded.data();
  }
  // The encoder may still hold this frame's memory; then this one gets new
  // memory (nothing of the old is read: every pixel is written).
  if (!av_frame_is_writable(picture)) {
    av_frame_unref(picture);
    picture->format = video->pix_fmt;
    picture->width = coded_width;
    picture->height = coded_height;
    const int rc = av_frame_get_buffer(picture, 0);
    if (rc < 0) {
      *error = "cannot encode a frame: " + AvError(rc);
      return false;
    }
  }
  picture->pts = frame;
  if (same_pixels) {
    av_image_copy_plane(picture->data[0], picture->linesize[0], reinterpret_cast<const uint8_t*>(source),
                        coded_width * 4, coded_width * 4, coded_height);
    return true;
  }
  AVFrame* input = av_frame_alloc();
  if (input == nullptr) {
    *error = "out of memory";
    return false;
  }
  input->format = kFramePixels;
  input->width = coded_width;
  input->height = coded_height;
  input->data[0] = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(source));
  input->linesize[0] = coded_width * 4;
  const int rc = sws_scale_frame(convert, picture, input);
  av_frame_free(&input);
  if (rc < 0) {
    *error = "cannot convert a frame: " + AvError(rc);
    return false;
  }
  return true;
}

bool VideoEncoder::State::EncodePicture(AVFrame* frame, std::string* error) {
  int rc = avcodec_send_frame(video, frame);
  if (rc < 0) {
    *error = "cannot encode a frame: " + AvError(rc);
    return false;
  }
  for (;;) {
    rc = avcodec_receive_packet(video, packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
      *error = "cannot encode a frame: " + AvError(rc);
      return false;
    }
    const bool written = WriteVideoPacket(packet, error);
    av_packet_unref(packet);
    if (!written) return false;
  }
}

bool VideoEncoder::State::WriteVideoPacket(AVPacket* p, std::string* error) {
  // The audio up to this packet's decoding time goes first, so every packet
  // is written in time order and the two tracks lie side by side.
  const int64_t dts = p->dts == AV_NOPTS_VALUE ? p->pts : p->dts;
  if (!WriteAudioThrough(dts, video->time_base, error)) return false;
  p->stream_index = video_stream->index;
  av_packet_rescale_ts(p, video->time_base, video_stream->time_base);
  const int rc = av_write_frame(mux, p);
  if (rc < 0) {
    *error = "cannot write \"" + output->name() + "\": " + AvError(rc);
    return false;
  }
  return true;
}

bool VideoEncoder::State::WriteAudioThrough(int64_t time, AVRational time_base, std::string* error) {
  if (sound == nullptr) return true;
  const int64_t wanted = time == std::numeric_limits<int64_t>::max()
                             ? time
                             : av_rescale_q_rnd(time, time_base, sound->time_base, AV_ROUND_UP);
  std::vector<AVPacket*> ready;
  {
    std::unique_lock<std::mutex> hold(sound_mutex);
    sound_wanted = std::max(sound_wanted, wanted);
    sound_changed.notify_all();
    // Until a packet lies past `time` (or the audio has ended), so the
    // packets up to it are all known.
    sound_changed.wait(hold, [&] {
      return sound_finished || !sound_failure.empty() || (!sound_queue.empty() && sound_queue.back()->dts > wanted);
    });
    if (!sound_failure.empty()) {
      *error = sound_failure;
      return false;
    }
    while (!sound_queue.empty() && sound_queue.front()->dts <= wanted) {
      ready.push_back(sound_queue.front());
      sound_queue.pop_front();
    }
  }
  sound_changed.notify_all();
  bool ok = true;
  for (AVPacket*& p : ready) {
    if (ok) {
      p->stream_index = sound_stream->index;
      av_packet_rescale_ts(p, sound->time_base, sound_stream->time_base);
      const int rc = av_write_frame(mux, p);
      if (rc < 0) {
        *error = "cannot write \"" + output->name() + "\": " + AvError(rc);
        ok = false;
      }
    }
    av_packet_free(&p);
  }
  return ok;
}

void VideoEncoder::State::RunAudio() {
  const int64_t lead = static_cast<int64_t>(sound->sample_rate) * kAudioLeadSeconds;
  std::vector<AVPacket*> out;
  while (!sound_done) {
    {
      std::unique_lock<std::mutex> hold(sound_mutex);
      sound_changed.wait(hold, [&] {
        return sound_stop || sound_queue.empty() || sound_queue.back()->dts <= sound_wanted ||
               sound_queue.back()->dts - sound_wanted < lead;
      });
      if (sound_stop) return;
    }
    std::string error;
    const bool ok = EncodeAudioFrame(&out, &error);
    ChangeAndNotify(sound_mutex, sound_changed, [&] {
      sound_queue.insert(sound_queue.end(), out.begin(), out.end());
      out.clear();
      if (!ok) sound_failure = error;
      if (!ok || sound_done) sound_finished = true;
    });
    if (!ok) return;
  }
}

void VideoEncoder::State::StopAudio() {
  ChangeAndNotify(sound_mutex, sound_changed, [this] { sound_stop = true; });
  if (sound_worker.joinable()) sound_worker.join();
  // No more audio comes: a video packet waiting for it goes on (to an output
  // being abandoned) rather than waiting for ever.
  ChangeAndNotify(sound_mutex, sound_changed, [this] { sound_finished = true; });
}

bool VideoEncoder::State::EncodeAudioFrame(std::vector<AVPacket*>* out, std::string* error) {
  const int frame_size = sound->frame_size > 0 ? sound->frame_size : 1024;
  // Enough samples for one encoder frame, or all that is left. Each read
  // takes about what one frame needs at the source's rate, so a source far
  // slower than the codec's rate is not converted in one huge piece.
  const int64_t chunk = std::clamp<int64_t>(
      av_rescale_rnd(frame_size, audio->SampleRate(), sound->sample_rate, AV_ROUND_UP), 1, 4096);
  while (!sound_input_done && av_audio_fifo_size(fifo) < frame_size) {
    const int32_t channels = audio->Channels();
    read_buffer.resize(static_cast<size_t>(chunk * channels));
    std::string cause;
    const int64_t got = audio->Read(read_buffer.data(), chunk, &cause);
    if (got < 0) {
      *error = cause;
      return false;
    }
    // The samples the frames see: NaN as silence, the rest clipped at full
    // scale (an encoder refuses what is not finite).
    for (float& v : std::span<float>(read_buffer.data(), static_cast<size_t>(got * channels))) {
      v = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
    }
    const int room = swr_get_out_samples(resample, static_cast<int>(got));
    uint8_t** planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, sound->ch_layout.nb_channels, std::max(room, 1),
                                           sound->sample_fmt, 0) < 0) {
      *error = "out of memory";
      return false;
    }
    const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(read_buffer.data())};
    const int converted = swr_convert(resample, planes, room, got > 0 ? in : nullptr, static_cast<int>(got));
    if (converted > 0) av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), converted);
    av_freep(&planes[0]);
    av_freep(&planes);
    if (converted < 0) {
      *error = "cannot convert the audio";
      return false;
    }
    if (got == 0 && converted <= 0) sound_input_done = true;
  }
  const int take = std::min(av_audio_fifo_size(fifo), frame_size);
  int rc = 0;
  if (take > 0) {
    av_frame_unref(sound_frame);
    sound_frame->nb_samples = take;
    sound_frame->format = sound->sample_fmt;
    sound_frame->sample_rate = sound->sample_rate;
    av_channel_layout_copy(&sound_frame->ch_layout, &sound->ch_layout);
    if (av_frame_get_buffer(sound_frame, 0) < 0) {
      *error = "out of memory";
      return false;
    }
    av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound_frame->data), take);
    sound_frame->pts = sound_samples;
    sound_samples += take;
    rc = avcodec_send_frame(sound, sound_frame);
  } else {
    rc = avcodec_send_frame(sound, nullptr);  // the end: what the encoder holds comes out
    sound_done = true;
  }
  if (rc < 0) {
    *error = "cannot encode the audio: " + AvError(rc);
    return false;
  }
  for (;;) {
    AVPacket* p = av_packet_alloc();
    if (p == nullptr) {
      *error = "out of memory";
      return false;
    }
    rc = avcodec_receive_packet(sound, p);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
      av_packet_free(&p);
      return true;
    }
    if (rc < 0) {
      av_packet_free(&p);
      *error = "cannot encode the audio: " + AvError(rc);
      return false;
    }
    if (p->dts == AV_NOPTS_VALUE) p->dts = p->pts;
    out->push_back(p);
  }
}

bool VideoEncoder::State::Finish(std::string* error) {
  StopWorkers();
  if (!failure.empty()) {
    *error = failure;
    return false;
  }
  if (!raw_in_place && !EncodePicture(nullptr, error)) return false;
  if (!WriteAudioThrough(std::numeric_limits<int64_t>::max(), AVRational{1, 1}, error)) return false;
  int rc = av_write_trailer(mux);
  if (rc >= 0) {
    avio_flush(io);
    rc = io->error;
  }
  if (rc < 0) {
    *error = "cannot write \"" + output->name() + "\": " + AvError(rc);
    return false;
  }
  return output->Commit(error);
}

bool VideoEncoder::Finish(std::string* error) {
  if (!state_) {
    *error = "the video was abandoned";
    return false;
  }
  const bool ok = state_->Finish(error);
  if (!ok) Abandon();
  return ok;
}

void VideoEncoder::Abandon() {
  if (!state_) return;
  std::unique_ptr<OutputFile> output = std::move(state_->output);
  state_.reset();
  if (output) output->Abandon();
}

}  // namespace vumara::app
