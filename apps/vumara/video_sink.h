// Where rendered frames go: the video encoder (video_encoder.h) or a
// sequence of PNG files, each written by the rules of output_file.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/vumara/output_file.h"
#include "vumara/vumara.h"

namespace vumara::app {

// A frame for a sink: one control's window, or several composed into one.
// Pixels 0x00RRGGBB, rows top to bottom.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Takes what the controls' windows now show (after they were painted).
  virtual void Refresh() {}
  // Once Refresh could not make the frame (an overlay's footage that could
  // not be read): why, and the frames stop there. Else empty.
  virtual std::string Failure() const { return {}; }
  // Calls `use` with the frame's pixels (from any thread); the frame stays
  // as it is until `use` returns.
  virtual vumara::Status LendPixels(const vumara::Control::PixelReader& use) const = 0;
};

// The frame a control's window shows, read where it drew it.
class ControlFrame final : public FrameSource {
 public:
  explicit ControlFrame(const vumara::Control& control) : control_(control) {}
  vumara::Status LendPixels(const vumara::Control::PixelReader& use) const override { return control_.LendPixels(use); }

 private:
  const vumara::Control& control_;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Takes the frame the source now shows (through LendPixels, which may be
  // called from any thread). When it returns the sink no longer needs the
  // frame to stay as it is: the next frame may be drawn (a paint or a
  // refresh waits while a sink still reads it).
  // False with a one-line cause in *error; the sink is then unusable and
  // Abandon removes what it wrote.
  virtual bool Write(const FrameSource& frame, std::string* error) = 0;
  virtual bool Finish(std::string* error) = 0;
  virtual void Abandon() = 0;
};

// A PNG file's bytes for a frame; false with a cause in *error. With
// `transparent`, pixels of that colour are written transparent and the rest
// opaque (an RGBA file).
bool EncodePng(const uint32_t* pixels, int32_t width, int32_t height, std::string* bytes, std::string* error,
               std::optional<uint32_t> transparent = std::nullopt);
// The frame's pixels as 0xAARRGGBB: alpha 0 where the colour is
// `transparent`, 255 elsewhere.
void KeyOut(const uint32_t* pixels, size_t count, uint32_t transparent, uint32_t* out);

// A still: the one frame written is a PNG file, completed by Finish.
class PngFileSink final : public FrameSink {
 public:
  PngFileSink(std::unique_ptr<OutputFile> file, std::optional<uint32_t> transparent)
      : file_(std::move(file)), transparent_(transparent) {}
  bool Write(const FrameSource& frame, std::string* error) override;
  bool Finish(std::string* error) override;
  void Abandon() override;

 private:
  std::unique_ptr<OutputFile> file_;
  std::optional<uint32_t> transparent_;
  bool written_ = false;
};

// One PNG per frame: `pattern` holds one %d (optionally %0Nd) for the frame
// number, counted from 0, in the name of its last component. The frames
// appear together when the sequence is finished, replacing the files of
// their names and the earlier frames that would follow the last one; until
// then (and after a failure or an interrupt) what was there stays as it was.
class PngSequenceSink final : public FrameSink {
 public:
  // Null with a cause when the frames' directory cannot be written into.
  static std::unique_ptr<PngSequenceSink> Open(const std::string& pattern, std::string* error);
  // Frames written from now on key out this colour (EncodePng).
  void set_transparent(std::optional<uint32_t> colour) { transparent_ = colour; }
  bool Write(const FrameSource& frame, std::string* error) override;
  bool Finish(std::string* error) override;
  void Abandon() override;

 private:
  PngSequenceSink() = default;

  std::string pattern_;
  std::optional<uint32_t> transparent_;
  std::unique_ptr<StagedFiles> frames_;
  int64_t next_ = 0;
};

// Checks that `pattern` has exactly one frame-number field (%d or %0Nd, N up
// to 9) and no other conversion except "%%".
bool ValidFramePattern(const std::string& pattern);
// The pattern with the frame number filled in.
std::string FrameFileName(const std::string& pattern, int64_t frame);

}  // namespace vumara::app
