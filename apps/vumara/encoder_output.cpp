/*
 * Carries a muxer's bytes to an already open descriptor through libavformat's custom I/O.
 * AttachOutput builds the writing context, and from then on the muxer's writes and seeks arrive at
 * WriteOutput and SeekOutput. A muxer that asks to read its output gets a second context over the
 * same descriptor, with a separate position. The descriptor is borrowed: nothing here closes it.
 */
#include "apps/vumara/encoder_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vumara::app {
namespace {

int WriteOutput(void* opaque, uint8_t* data, int size) {
  const int fd = *static_cast<int*>(opaque);
  int left = size;
  while (left > 0) {
    const ssize_t n = write(fd, data, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    // A write may take only part of the data: if a pipe takes 100 of 300 bytes, the loop goes on
    // with the other 200.
    data += n;
    left -= static_cast<int>(n);
  }
  return size;
}

int64_t SeekOutput(void* opaque, int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    // Gives the size without moving the write position.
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
  // pread leaves the descriptor's own offset alone, which the writing context relies on for its
  // next write.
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

// `opaque` must suit the callbacks chosen: a pointer to the int descriptor for writing, a ReadBack
// for reading back.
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
  // libavformat may have replaced the buffer given at allocation, so the context's current one is
  // freed, and before the context that points to it.
  av_freep(&(*io)->buffer);
  avio_context_free(io);
}

// The muxer's requests to open more files: only reading back the output it
// writes; it names nothing else.
int OpenFromMuxer(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**) {
  auto* out = static_cast<MuxerOutput*>(s->opaque);
  if (flags != AVIO_FLAG_READ || out == nullptr || !out->seekable) return AVERROR(EPERM);
  auto* back = new ReadBack{out->fd};
  *pb = NewIo(back, false, true, true);
  if (*pb == nullptr) {
    delete back;
    return AVERROR(ENOMEM);
  }
  return 0;
}

int CloseFromMuxer(AVFormatContext*, AVIOContext* pb) {
  if (pb == nullptr) return 0;
  // `pb` must come from OpenFromMuxer: its opaque is deleted as the ReadBack allocated there.
  delete static_cast<ReadBack*>(pb->opaque);
  FreeIo(&pb);
  return 0;
}

}  // namespace

MuxerOutput::~MuxerOutput() { FreeIo(&io); }

bool AttachOutput(AVFormatContext* mux, MuxerOutput* out, bool direct) {
  out->io = NewIo(&out->fd, true, out->seekable, false);
  if (out->io == nullptr) return false;
  if (direct) out->io->direct = 1;
  mux->pb = out->io;
  mux->flags |= AVFMT_FLAG_CUSTOM_IO;
  // OpenFromMuxer finds the descriptor through this pointer.
  mux->opaque = out;
  mux->io_open = OpenFromMuxer;
  mux->io_close2 = CloseFromMuxer;
  return true;
}

}  // namespace vumara::app
