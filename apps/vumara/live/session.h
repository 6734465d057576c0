// A live session: the control hosted on the system clock, its repaint worker
// drawing on its own, blocks of audio going to SendArray as they are heard
// (or captured), each new frame shown in a view, and the user's keys and
// resizes applied on the control's thread. With --channels split or mirror
// there are two controls, one per channel, both on that thread, each block
// going to both at once, and the frame is theirs laid out as a render lays
// it (channel_frame.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "apps/vumara/channel_frame.h"
#include "apps/vumara/live/audio_device.h"
#include "apps/vumara/live/file_feeder.h"
#include "apps/vumara/live/sample_queue.h"
#include "apps/vumara/gain.h"
#include "apps/vumara/live/view.h"
#include "vumara/vumara.h"

namespace vumara::app::live {

class Session;

// Calls a test or a benchmark can add, all on the control's thread.
struct SessionHooks {
  std::function<void(Session&)> turn;                    // every turn of the loop
  std::function<void(Session&, int64_t end)> block;      // after each SendArray; `end`: the block's end frame
  std::function<void(Session&, uint64_t now_us)> shown;  // after each frame was presented
};

class Session {
 public:
  // Plays what `feeder` reads through `device`, or (without a feeder) shows
  // what `device` captures.
  Session(View& view, SampleQueue& queue, AudioDevice& device, FileFeeder* feeder, std::string title,
          SessionHooks hooks);
  ~Session();

  // Configures and activates the control, runs until the audio ends, the
  // user quits or something fails, and returns the exit status, with the
  // cause of a failure in *error (printed by the caller once the view has
  // given the terminal back).
  int Run(const std::string& props, const std::vector<std::string>& sets, std::string* error);

  // The control (the left one of two), once Run has made it (null before).
  vumara::Control* control() { return controls_.empty() ? nullptr : controls_.front().get(); }
  // Every control, left to right.
  const std::vector<std::unique_ptr<vumara::Control>>& controls() const { return controls_; }
  // Every control's lines, the left control's first, each line 0 first.
  std::vector<vumara::LineReading> Lines() const;
  View& view() { return view_; }
  bool paused() const { return paused_; }
  int64_t blocks_sent() const { return blocks_sent_; }
  int64_t frames_shown() const { return frames_shown_; }
  const std::vector<uint32_t>& last_frame() const { return pixels_; }
  int32_t block_frames() const { return block_; }
  void set_block_frames(int32_t frames) { block_ = frames; }
  // What the controls are fed (--channels: mix, left, right, split or
  // mirror), and the gain the samples pass through before each control, one
  // per control of PlanChannels (they outlive the session); none: as they
  // are.
  void set_channels(const std::string& channels, std::span<Gain> gains) {
    channels_ = channels;
    gains_ = gains;
  }
  // The tool's default look is drawn: its bars are fitted to the view's
  // first size (a resize keeps their count, so levels out keep their width).
  void set_default_look(bool drawn) { default_look_ = drawn; }

  // What a key or the window asks for.
  void Apply(Command command);
  void Resize(PixelSize size);
  void Quit() { quit_ = true; }

 private:
  // How a turn of the loop left the session.
  enum class Turn { kGoOn, kEnded, kFailed };

  bool Open(const std::string& props, const std::vector<std::string>& sets, std::string* error);
  Turn TakeTurn(std::string* error);
  void HandleViewEvents();
  Turn PlayedToTheEnd(std::string* error);
  void Wake();
  void SendHeardBlocks();
  // Sends one block of `channels` a frame to the control `k`, through its gain.
  void Send(size_t k, std::span<float> samples, int32_t channels);
  bool Show(std::string* error);

  View& view_;
  SampleQueue& queue_;
  AudioDevice& device_;
  FileFeeder* feeder_;
  std::string channels_ = "mix";
  std::span<Gain> gains_;
  bool default_look_ = false;
  std::string title_;
  SessionHooks hooks_;

  // Wakes the loop: the beat, a new frame from the repaint worker.
  std::mutex wake_mutex_;
  std::condition_variable wake_changed_;
  bool wake_ = false;
  std::atomic<bool> frame_{false};    // a frame to show now
  std::atomic<uint32_t> painted_{0};  // a bit for each control that has painted since the last frame
  std::vector<std::unique_ptr<vumara::Control>> controls_;
  // Per control, the channel of the queue's frames it is fed; -1: all of
  // them, which the control mixes.
  std::vector<int32_t> fed_;
  // The frame shown: the one control's window, or the two laid out.
  std::unique_ptr<FrameSource> frame_source_;

  int32_t block_ = 1024;
  bool paused_ = false;
  bool quit_ = false;
  int64_t blocks_sent_ = 0;
  int64_t frames_shown_ = 0;
  uint64_t note_until_us_ = 0;
  std::vector<float> block_samples_;
  std::vector<float> channel_samples_;
  std::vector<int16_t> control_samples_;
  std::vector<uint32_t> pixels_;
  std::vector<ViewEvent> events_;
};

}  // namespace vumara::app::live
