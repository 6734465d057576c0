// One container read once through FFmpeg's libavformat, its packets handed
// to the readers of its streams: an overlay's footage and its audio decode
// from the same input, which may be a pipe that can be read only once.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct AVFormatContext;
struct AVPacket;

namespace vumara::app {

// How messages name an input: the name in quotes, or "standard input" for
// "-" and "pipe:0".
std::string InputLabel(const std::string& path);
// True when both names reach the one input: the same name, or the same file
// (standard input under any of its names, a FIFO by two paths).
bool SameInput(const std::string& a, const std::string& b);

class Demuxer {
 public:
  // What Next gives.
  enum class Got {
    kPacket,    // the stream's next packet
    kEnd,       // the container has no more of it
    kNotNow,    // (a reader that may wait) the other readers hold too much: ask again later
    kTooFar,    // its packets lie too far from the other readers' in the container to be kept
    kReadError  // the input failed (a device error, or nothing it holds could be read): ReadError() says how
  };

  // Opens `path` as a container: a named file (never a URL or another of
  // libavformat's protocols), or standard input for "-" and "pipe:0"; a
  // directory is refused. `before_probe` (optional) sees the container once
  // its header is read and before its streams are probed. Null with the
  // cause, without the name, in *error.
  static std::shared_ptr<Demuxer> Open(
      const std::string& path, const std::function<void(AVFormatContext*, const struct stat&)>& before_probe,
      std::string* error);

  ~Demuxer();
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  // The container, for its streams' parameters, read before any packet is.
  AVFormatContext* Format() const { return format_; }
  // InputLabel of the name opened.
  const std::string& Label() const { return label_; }

  // Stream `index` has a reader from now on: its packets are kept for it
  // until it reads them. Packets of streams no reader takes are dropped.
  void Take(int index);
  // The reader of `index` reads no more: its packets are dropped.
  void Leave(int index);
  // The reader of `index` will show nothing before `ts` (in its stream's
  // time base): the packets kept for it before the last key packet at or
  // before `ts` are dropped as they come, so a reader far behind the
  // others holds about a key frame's interval.
  void SkipBefore(int index, int64_t ts);

  // Moves the next packet of stream `index` into *packet (the caller unrefs it).
  // A reader that `may_wait` is told kNotNow rather than have the others'
  // packets grow past their bound; one that may not gets them all, and a
  // reader whose packets then pass the bound loses the rest (kTooFar).
  // Safe from any thread.
  Got Next(int index, AVPacket* packet, bool may_wait);
  const std::string& ReadError() const { return read_error_; }

  // Seeks as av_seek_frame does, only while `index` is the one stream
  // read (a shared input goes on in order): false when it is not done.
  bool SeekAlone(int index, int64_t ts, int flags);

 private:
  Demuxer() = default;
  struct Kept {
    std::deque<AVPacket*> packets;
    int64_t bytes = 0;
    int64_t skip_before = INT64_MIN;
    bool lost = false;  // packets were dropped for the bound: the rest is gone
  };
  static int64_t Cost(const AVPacket* packet);
  // Marks the streams no reader took as discarded, once reading starts.
  void DiscardUnread();
  // True when the packets kept for a reader other than `index` are at their
  // bound.
  bool OthersFull(int index) const;
  // Reads the container's next packet into scratch_: true when it is
  // stream `index`'s; another's is kept for its reader or dropped.
  bool ReadPacket(int index, bool may_wait);
  void Keep(Kept& kept, AVPacket* packet, bool by_waiting_reader);
  static void Clear(Kept& kept);

  AVFormatContext* format_ = nullptr;
  std::string label_;
  std::mutex mutex_;  // held while the container is read and the packets are kept
  std::map<int, Kept> readers_;
  bool started_ = false;
  bool ended_ = false;
  int64_t packets_read_ = 0;
  std::string read_error_;
  AVPacket* scratch_ = nullptr;
};

}  // namespace vumara::app
