#include "apps/vumara/demuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vumara::app {
namespace {

// What the packets kept for one reader may come to. A container interleaves
// its streams within a second or so, and a reader behind the others drops
// what precedes its next key frame; this is reached only where a stream
// goes on long after the others have ended, or by a container that puts one
// stream far from the rest.
constexpr int64_t kKeptBound = int64_t{64} << 20;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool IsStandardInput(const std::string& path) { return path == "-" || path == "pipe:0"; }

// The time a packet stands at in its stream's time base.
int64_t PacketTime(const AVPacket* packet) { return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts; }

}  // namespace

std::string InputLabel(const std::string& path) {
  return IsStandardInput(path) ? "standard input" : "\"" + path + "\"";
}

bool SameInput(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const auto identify = [](const std::string& path, struct stat* st) {
    return (IsStandardInput(path) ? fstat(STDIN_FILENO, st) : stat(path.c_str(), st)) == 0;
  };
  struct stat sa {};
  struct stat sb {};
  return identify(a, &sa) && identify(b, &sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::shared_ptr<Demuxer> Demuxer::Open(
    const std::string& path, const std::function<void(AVFormatContext*, const struct stat&)>& before_probe,
    std::string* error) {
  // The libraries' own messages would break the tool's one-line errors.
  av_log_set_level(AV_LOG_QUIET);
  // ffmpeg's names for standard input; "./-" names a file.
  const bool standard_input = IsStandardInput(path);
  struct stat st {};
  if ((standard_input ? fstat(STDIN_FILENO, &st) : stat(path.c_str(), &st)) != 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = "it is a directory";
    return nullptr;
  }
  std::shared_ptr<Demuxer> demuxer(new Demuxer());
  demuxer->label_ = InputLabel(path);
  demuxer->scratch_ = av_packet_alloc();
  if (demuxer->scratch_ == nullptr) {
    *error = "out of memory";
    return nullptr;
  }
  // The name is a file (or standard input), never a URL or one of
  // libavformat's other protocols.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", standard_input ? "pipe" : "file", 0);
  const std::string url = standard_input ? "pipe:0" : "file:" + path;
  int status = avformat_open_input(&demuxer->format_, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (status < 0) {
    *error = AvError(status);
    return nullptr;
  }
  if (before_probe) before_probe(demuxer->format_, st);
  status = avformat_find_stream_info(demuxer->format_, nullptr);
  if (status < 0) {
    *error = AvError(status);
    return nullptr;
  }
  return demuxer;
}

Demuxer::~Demuxer() {
  for (auto& [index, kept] : readers_) Clear(kept);
  av_packet_free(&scratch_);
  avformat_close_input(&format_);
}

void Demuxer::Take(int index) {
  const std::lock_guard<std::mutex> hold(mutex_);
  readers_.try_emplace(index);
}

void Demuxer::Leave(int index) {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (const auto reader = readers_.find(index); reader != readers_.end()) {
    Clear(reader->second);
    readers_.erase(reader);
  }
}

void Demuxer::SkipBefore(int index, int64_t ts) {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (const auto reader = readers_.find(index); reader != readers_.end()) reader->second.skip_before = ts;
}

int64_t Demuxer::Cost(const AVPacket* packet) { return int64_t{packet->size} + int64_t{sizeof(AVPacket)} + 64; }

void Demuxer::Clear(Kept& kept) {
  for (AVPacket* packet : kept.packets) av_packet_free(&packet);
  kept.packets.clear();
  kept.bytes = 0;
}

// Keeps `packet` for the reader of `kept` (or drops it); `packet` is left
// empty. A reader that waits reads nothing while another's packets are at
// their bound, so what it reads past them is one packet: kept all the same.
void Demuxer::Keep(Kept& kept, AVPacket* packet, bool by_waiting_reader) {
  const int64_t time = PacketTime(packet);
  if ((packet->flags & AV_PKT_FLAG_KEY) != 0 && time != AV_NOPTS_VALUE && time <= kept.skip_before) {
    // Decoding starts again at this key frame: what came before it shows
    // nothing the reader will be asked for.
    Clear(kept);
    kept.lost = false;
  }
  if (kept.lost || (!by_waiting_reader && kept.bytes + Cost(packet) > kKeptBound)) {
    kept.lost = true;
    av_packet_unref(packet);
    return;
  }
  AVPacket* copy = av_packet_alloc();
  if (copy == nullptr) {
    kept.lost = true;
    av_packet_unref(packet);
    return;
  }
  av_packet_move_ref(copy, packet);
  kept.bytes += Cost(copy);
  kept.packets.push_back(copy);
}

void Demuxer::DiscardUnread() {
  // The streams nobody reads need not even be demuxed where the format can
  // skip them.
  started_ = true;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    if (readers_.count(static_cast<int>(i)) == 0) format_->streams[i]->discard = AVDISCARD_ALL;
  }
}

bool Demuxer::OthersFull(int index) const {
  for (const auto& [other, theirs] : readers_) {
    if (other != index && theirs.bytes >= kKeptBound) return true;
  }
  return false;
}

bool Demuxer::ReadPacket(int index, bool may_wait) {
  const int status = av_read_frame(format_, scratch_);
  if (status < 0) {
    // The end, or a damaged container, ends the streams where it breaks, as
    // with a truncated file; a failing device is an error.
    ended_ = true;
    if (status == AVERROR(EIO)) read_error_ = AvError(status);
    // An MP4 whose index follows its samples is read to the index and
    // cannot go back for them (nor can ffmpeg) when it comes through a pipe.
    const bool pipe = format_->pb == nullptr || (format_->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0;
    if (packets_read_ == 0 && pipe && std::strstr(format_->iformat->name, "mp4") != nullptr) {
      read_error_ =
          "an MP4 or MOV with its index at the end cannot be read from a pipe: name the file, or write it with "
          "-movflags +faststart (or as Matroska)";
    }
    return false;
  }
  ++packets_read_;
  if (scratch_->stream_index == index) return true;
  const auto reader = readers_.find(scratch_->stream_index);
  if (reader == readers_.end()) {
    av_packet_unref(scratch_);
  } else {
    Keep(reader->second, scratch_, may_wait);
  }
  return false;
}

Demuxer::Got Demuxer::Next(int index, AVPacket* packet, bool may_wait) {
  const std::lock_guard<std::mutex> hold(mutex_);
  const auto mine = readers_.find(index);
  if (mine == readers_.end()) return Got::kEnd;
  if (!started_) DiscardUnread();
  Kept& kept = mine->second;
  while (true) {
    if (!kept.packets.empty()) {
      AVPacket* front = kept.packets.front();
      kept.packets.pop_front();
      kept.bytes -= Cost(front);
      av_packet_move_ref(packet, front);
      av_packet_free(&front);
      return Got::kPacket;
    }
    if (kept.lost) return Got::kTooFar;
    if (ended_) return read_error_.empty() ? Got::kEnd : Got::kReadError;
    if (may_wait && OthersFull(index)) return Got::kNotNow;
    if (ReadPacket(index, may_wait)) {
      av_packet_move_ref(packet, scratch_);
      return Got::kPacket;
    }
  }
}

bool Demuxer::SeekAlone(int index, int64_t ts, int flags) {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (readers_.size() != 1 || readers_.count(index) == 0) return false;
  if (av_seek_frame(format_, index, ts, flags) < 0) return false;
  ended_ = false;
  read_error_.clear();
  return true;
}

}  // namespace vumara::app
