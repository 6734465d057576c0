#include "apps/vumara/live/session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "apps/vumara/audio_stream.h"
#include "apps/vumara/looks.h"
#include "apps/vumara/options.h"

namespace vumara::app::live {
namespace {

// The loop also turns at least this often, for keys and the device's state.
constexpr auto kTurn = std::chrono::milliseconds(5);
// How long a note stays up.
constexpr uint64_t kNoteMicroseconds = 2000000;

// Negative times show as 0:00 and fractions are dropped: 125.9 gives 2:05.
std::string Clock(double seconds) {
  const int total = static_cast<int>(std::max(seconds, 0.0));
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", total / 60, total % 60);
  return text;
}

}  // namespace

Session::Session(View& view, SampleQueue& queue, AudioDevice& device, FileFeeder* feeder, std::string title,
                 SessionHooks hooks)
    : view_(view),
      queue_(queue),
      device_(device),
      feeder_(feeder),
      title_(std::move(title)),
      hooks_(std::move(hooks)) {}

Session::~Session() = default;

void Session::Wake() {
  {
    // Set under the lock so the loop cannot miss it between testing wake_ and going to sleep.
    std::lock_guard<std::mutex> hold(wake_mutex_);
    wake_ = true;
  }
  wake_changed_.notify_all();
}

bool Session::Open(const std::string& props, const std::vector<std::string>& sets, std::string* error) {
  const ChannelPlan plan = PlanChannels(channels_);
  const PixelSize size = view_.ControlSize();
  std::vector<int32_t> widths = {size.cx};
  if (plan.fed.size() == 2) {
    if (size.cx < 2) {
      *error = "the view is too narrow for a control per channel";
      return false;
    }
    const auto [left, right] = HalfWidths(size.cx);
    widths = {left, right};
  }
  for (size_t k = 0; k < plan.fed.size(); ++k) {
    // On the system clock; each frame a repaint worker draws wakes the loop.
    std::unique_ptr<vumara::Control> control = ConfiguredControl(nullptr, props, sets, error, [this, k] {
      painted_.fetch_or(1u << k);
      Wake();
    });
    if (!control) return false;
    if (const vumara::Status opened = control->OpenWindow(widths[k], size.cy); !opened) {
      *error = opened.message();
      return false;
    }
    if (default_look_) FitDefaultLook(*control, control->Width(), sets);
    // The mix goes as the queue holds it (1 or 2 channels: nothing the
    // control refuses); a channel alone as mono.
    const bool mix = plan.fed[k] != "left" && plan.fed[k] != "right";
    fed_.push_back(mix ? -1 : PickedChannel(plan.fed[k], queue_.Channels()));
    (void)control->SetFormat(queue_.Rate(), mix ? queue_.Channels() : 1);
    controls_.push_back(std::move(control));
  }
  if (controls_.size() == 2) {
    frame_source_ = std::make_unique<ChannelFrame>(*controls_[0], *controls_[1], plan.layout);
  } else {
    frame_source_ = std::make_unique<ControlFrame>(*controls_[0]);
  }
  frame_.store(true);
  return true;
}

std::vector<vumara::LineReading> Session::Lines() const {
  std::vector<vumara::LineReading> lines;
  for (const auto& control : controls_) {
    const std::vector<vumara::LineReading> own = control->Lines();
    lines.insert(lines.end(), own.begin(), own.end());
  }
  return lines;
}

int Session::Run(const std::string& props, const std::vector<std::string>& sets, std::string* error) {
  if (!Open(props, sets, error)) return 1;

  // Keys, the device's state and the heard position are looked at on a
  // steady beat; frames are shown as soon as the repaint worker has drawn.
  std::atomic<bool> beating{true};
  std::thread beat([&] {
    while (beating.load()) {
      std::this_thread::sleep_for(kTurn);
      Wake();
    }
  });

  if (feeder_ != nullptr) feeder_->Start(queue_);
  device_.Pause(false);

  Turn turn = Turn::kGoOn;
  while (turn == Turn::kGoOn) turn = TakeTurn(error);

  device_.Pause(true);
  if (feeder_ != nullptr) feeder_->Stop();
  beating.store(false);
  beat.join();
  return turn == Turn::kFailed ? 1 : 0;
}

Session::Turn Session::TakeTurn(std::string* error) {
  {
    std::unique_lock<std::mutex> hold(wake_mutex_);
    wake_changed_.wait(hold, [&] { return wake_; });
    wake_ = false;
  }
  // A repaint worker that needs the window brought to the control's size
  // waits for this thread to do it.
  for (const auto& control : controls_) control->RunPendingWork();

  HandleViewEvents();
  if (quit_) return Turn::kEnded;
  if (!device_.Alive()) {
    *error = feeder_ != nullptr ? "the audio output has gone away" : "the audio input has gone away";
    return Turn::kFailed;
  }
  if (!paused_) SendHeardBlocks();
  // A frame once every control has painted anew (two workers painting on
  // their own beats would otherwise show twice as many frames, each with one
  // half new), or at once when a key or a resize asks.
  uint32_t all_painted = (1u << controls_.size()) - 1;
  const bool painted = painted_.compare_exchange_strong(all_painted, 0);
  if ((frame_.exchange(false) || painted) && !Show(error)) return Turn::kFailed;
  if (note_until_us_ != 0 && NowMicroseconds() >= note_until_us_) {
    note_until_us_ = 0;
    view_.ShowNote("");
  }
  if (hooks_.turn) hooks_.turn(*this);
  return feeder_ != nullptr ? PlayedToTheEnd(error) : Turn::kGoOn;
}

void Session::HandleViewEvents() {
  events_.clear();
  view_.Poll(&events_);
  for (const ViewEvent& event : events_) {
    switch (event.kind) {
      case ViewEvent::Kind::kClosed:
        quit_ = true;
        break;
      case ViewEvent::Kind::kResized:
        Resize(event.size);
        break;
      case ViewEvent::Kind::kCommand:
        Apply(event.command);
        break;
    }
  }
}

Session::Turn Session::PlayedToTheEnd(std::string* error) {
  // The file has been read and everything appended has been heard.
  std::string cause;
  if (!queue_.SourceEnded(&cause) || paused_ ||
      queue_.PlayedPosition(NowMicroseconds(), device_.LatencyFrames()) < queue_.AppendedPosition()) {
    return Turn::kGoOn;
  }
  if (cause.empty()) return Turn::kEnded;
  *error = cause;
  return Turn::kFailed;
}

void Session::SendHeardBlocks() {
  const int64_t ready = feeder_ != nullptr ? queue_.PlayedPosition(NowMicroseconds(), device_.LatencyFrames())
                                           : queue_.AppendedPosition();
  const int32_t channels = queue_.Channels();
  int64_t end = 0;
  while (queue_.TakeBlock(ready, block_, &block_samples_, &end)) {
    for (size_t k = 0; k < controls_.size(); ++k) {
      if (fed_[k] < 0) {
        Send(k, std::span<float>(block_samples_.data(), static_cast<size_t>(block_) * channels), channels);
        continue;
      }
      channel_samples_.resize(static_cast<size_t>(block_));
      for (int32_t f = 0; f < block_; ++f) {
        channel_samples_[static_cast<size_t>(f)] = block_samples_[static_cast<size_t>(f) * channels + fed_[k]];
      }
      Send(k, channel_samples_, 1);
    }
    ++blocks_sent_;
    if (hooks_.block) hooks_.block(*this, end);
  }
}

void Session::Send(size_t k, std::span<float> samples, int32_t channels) {
  vumara::Control& control = *controls_[k];
  Gain* gain = k < gains_.size() ? &gains_[k] : nullptr;
  control_samples_.resize(samples.size());
  if (gain != nullptr) gain->Apply(samples);
  ToControlSamples(samples.data(), block_, channels, control_samples_.data());
  (void)control.Send(control_samples_);  // one block of the session's length
  if (gain != nullptr) gain->Follow(control.Lines(), static_cast<double>(block_) / queue_.Rate());
}

bool Session::Show(std::string* error) {
  // A copy, so the view presents without holding up the repaint worker.
  int32_t width = 0;
  int32_t height = 0;
  // A refused loan leaves the size 0, which is told below.
  frame_source_->Refresh();
  (void)frame_source_->LendPixels([&](std::span<const uint32_t> pixels, int32_t w, int32_t h) {
    pixels_.assign(pixels.begin(), pixels.end());
    width = w;
    height = h;
  });
  if (width <= 0 || height <= 0) return true;
  if (!view_.Present(pixels_.data(), width, height, error)) return false;
  ++frames_shown_;
  if (hooks_.shown) hooks_.shown(*this, NowMicroseconds());
  return true;
}

void Session::Apply(Command command) {
  std::string note;
  switch (command) {
    case Command::kQuit:
      quit_ = true;
      return;
    case Command::kPause:
      paused_ = !paused_;
      device_.Pause(paused_);
      note = paused_ ? "paused" : "playing";
      break;
    case Command::kFullScreen:
      view_.ToggleFullScreen();
      return;
    case Command::kSeekBack:
    case Command::kSeekForward:
    case Command::kSeekBackFar:
    case Command::kSeekForwardFar: {
      if (feeder_ == nullptr) return;
      if (!feeder_->Seekable()) {
        note = "audio read as it comes cannot seek";
        break;
      }
      double to = static_cast<double>(queue_.BlockPosition()) / queue_.Rate() + SeekSeconds(command);
      to = std::max(to, 0.0);
      if (feeder_->Seconds() >= 0.0) to = std::min(to, feeder_->Seconds());
      feeder_->Seek(to);
      note = "at " + Clock(to);
      break;
    }
    default: {
      // Every control alike; the note is the left one's.
      std::optional<std::string> changed;
      for (const auto& control : controls_) {
        std::optional<std::string> note_of = ApplyPropertyCommand(*control, command);
        if (!changed) changed = std::move(note_of);
      }
      if (!changed) return;
      note = *changed;
      frame_.store(true);
      break;
    }
  }
  view_.ShowNote(note);
  note_until_us_ = NowMicroseconds() + kNoteMicroseconds;
}

void Session::Resize(PixelSize size) {
  // Two controls share the width as a render's halves do.
  std::vector<int32_t> widths = {size.cx};
  if (controls_.size() == 2) {
    const auto [left, right] = HalfWidths(size.cx);
    widths = {left, right};
  }
  for (size_t k = 0; k < controls_.size(); ++k) {
    (void)controls_[k]->Resize(std::clamp(widths[k], 1, 8192), std::clamp(size.cy, 1, 8192));  // clamped into range
  }
  frame_.store(true);
}

}  // namespace vumara::app::live
