// The live commands in a real window on an X display (Xvfb), with SDL's
// dummy and disk audio drivers in place of a sound card: what the window
// shows, pause, resizes, an input fed from a file, faults, and a busy run for
// the thread sanitizer.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "apps/vumara/live/live_command.h"
#include "apps/vumara/live/sdl_window.h"
#include "gtest/gtest.h"
#include "tests/apps/live_fixtures.h"
#include "tests/apps/live_x_pixels.h"

namespace vumara::live_test {
namespace {

namespace fs = std::filesystem;
using app::live::LiveOptions;
using app::live::Session;
using app::live::SessionHooks;

// Fixture that gives each test a scratch directory named after the process id and points SDL's
// audio at drivers that need no sound card. A test that wants another driver sets the variable
// again before it starts its session.
class LiveWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp at once, so dir_ stays empty, and TearDown tests for that before
    // it deletes anything.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display: these tests run under xvfb-run";
    dir_ = fs::temp_directory_path() / ("vumara-live-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // The final 1 overwrites a value already set, so the driver one test chose does not carry over
    // into the next.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_DISKAUDIOFILE", (dir_ / "played.raw").c_str(), 1);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // The name holds the frequency cut to a whole number, so 1000.0 gives tone1000.wav; two tones
  // with the same whole frequency in one test would share a file.
  std::string WriteTone(double hz, double seconds) {
    const fs::path path = dir_ / ("tone" + std::to_string(static_cast<int>(hz)) + ".wav");
    std::string error;
    EXPECT_TRUE(app::WriteWav(path, Tone(hz, seconds), &error)) << error;
    return path;
  }

  fs::path dir_;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Null when the session's view is not an SdlWindow; ServerPixels then returns an empty vector and
// leaves the sizes as they were.
SDL_Window* WindowOf(Session& session) {
  auto* window = dynamic_cast<app::live::SdlWindow*>(&session.view());
  return window != nullptr ? window->Handle() : nullptr;
}

std::vector<uint32_t> ServerPixels(Session& session, int32_t* width, int32_t* height) {
  // The qualifier is needed: the overload above, in the unnamed namespace, hides the one from the
  // header in an unqualified call.
  return live_test::ServerPixels(WindowOf(session), width, height);
}

// The window's pixels once `seconds` have passed from now, after which the
// session quits.
struct Shown {
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
};
SessionHooks ShowAfter(double seconds, Shown* shown) {
  SessionHooks hooks;
  hooks.turn = [seconds, shown, start = std::chrono::steady_clock::now()](Session& session) {
    if (Seconds(start) < seconds) return;
    shown->pixels = ServerPixels(session, &shown->width, &shown->height);
    session.Quit();
  };
  return hooks;
}

// Puts a key press in SDL's queue, which copies the event. The key has had no effect yet on
// return; it acts when the session takes the event, so callers wait before they look at the
// result.
void PushKey(SDL_Keycode key) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = key;
  SDL_PushEvent(&event);
}

TEST_F(LiveWindowTest, TheWindowShowsTheLineOfTheToneBeingPlayed) {
  LiveOptions options;
  options.control.audio = WriteTone(1000.0, 4.0);
  Shown shown;
  ASSERT_EQ(app::live::RunPlay(options, ShowAfter(1.5, &shown)), 0);
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 360);
  ASSERT_EQ(shown.pixels.size(), 640u * 360u);
  const int32_t expected = ReferenceLoudestColumn(Tone(1000.0, 2.0), 640, 360);
  ASSERT_GT(expected, 0);
  // Within one line's width (6 pixels at 100 lines over 640).
  EXPECT_NEAR(LoudestColumn(shown.pixels, shown.width, shown.height), expected, 6);
}

// play --channels mirror in a window, a low tone in the left channel and a
// high one in the right: each half shows its own channel's tone where a
// control of that width draws it, the left one flipped; a resize to an odd
// width gives the left control the narrower half, and a key changes both
// controls alike.
TEST_F(LiveWindowTest, MirrorShowsEachChannelInItsHalfThroughResizesAndKeys) {
  LiveOptions options;
  options.control.audio = (dir_ / "tones.wav").string();
  std::string error;
  ASSERT_TRUE(app::WriteWav(options.control.audio, Tones(1000.0, 8000.0, 6.0), &error)) << error;
  options.control.channels = "mirror";
  struct Shown {
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
  };
  Shown first;
  Shown resized;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  std::vector<std::string> line_types;
  int stage = 0;
  const auto start = std::chrono::steady_clock::now();
  SessionHooks hooks;
  hooks.turn = [&](Session& session) {
    const double t = Seconds(start);
    if (stage == 0 && t > 1.5) {
      first.pixels = ServerPixels(session, &first.width, &first.height);
      SDL_SetWindowSize(WindowOf(session), 801, 299);
      stage = 1;
    } else if (stage == 1 && t > 2.5) {
      resized.pixels = ServerPixels(session, &resized.width, &resized.height);
      for (const auto& control : session.controls()) sizes.emplace_back(control->Width(), control->Height());
      PushKey('l');
      stage = 2;
    } else if (stage == 2 && t > 2.8) {
      for (const auto& control : session.controls()) line_types.push_back(*control->Get("LineType"));
      session.Quit();
    }
  };
  ASSERT_EQ(app::live::RunPlay(options, hooks), 0);
  EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>>{{400, 299}, {401, 299}}));
  EXPECT_EQ(line_types, (std::vector<std::string>{"ltColorTransform", "ltColorTransform"}));
  const struct {
    const Shown& shown;
    int32_t left;  // the left half's width
  } frames[] = {{first, 320}, {resized, 400}};
  for (const auto& f : frames) {
    SCOPED_TRACE(std::to_string(f.shown.width) + " pixels wide");
    ASSERT_EQ(f.shown.pixels.size(), static_cast<size_t>(f.shown.width) * f.shown.height);
    const int32_t right = f.shown.width - f.left;
    const auto part = [&](int32_t x0, int32_t width) {
      std::vector<uint32_t> pixels;
      for (int32_t y = 0; y < f.shown.height; ++y) {
        const auto row = f.shown.pixels.begin() + static_cast<std::ptrdiff_t>(y) * f.shown.width + x0;
        pixels.insert(pixels.end(), row, row + width);
      }
      return LoudestColumn(pixels, width, f.shown.height);
    };
    const int32_t low = ReferenceLoudestColumn(Tone(1000.0, 2.0), f.left, f.shown.height);
    const int32_t high = ReferenceLoudestColumn(Tone(8000.0, 2.0), right, f.shown.height);
    ASSERT_GT(low, 0);
    ASSERT_GT(high, 0);
    // Within one line's width (4 pixels at 100 lines over 400).
    EXPECT_NEAR(part(0, f.left), f.left - 1 - low, 4);
    EXPECT_NEAR(part(f.left, right), high, 4);
  }
  EXPECT_EQ(first.width, 640);
  EXPECT_EQ(resized.width, 801);
}

TEST_F(LiveWindowTest, PauseStopsTheBlocksAndPlayingOnResumesThem) {
  LiveOptions options;
  options.control.audio = WriteTone(500.0, 6.0);
  int64_t sent_while_paused = 0;
  // Each count starts at -1, so a stage that was never reached shows up in the checks after the
  // run instead of looking like zero blocks.
  int64_t at_pause = -1;
  int64_t at_resume = -1;
  int64_t at_end = -1;
  int stage = 0;
  const auto start = std::chrono::steady_clock::now();
  SessionHooks hooks;
  hooks.block = [&](Session& session, int64_t) {
    if (session.paused()) ++sent_while_paused;
  };
  hooks.turn = [&](Session& session) {
    const double t = Seconds(start);
    if (stage == 0 && t > 0.6) {
      PushKey(SDLK_SPACE);
      stage = 1;
    } else if (stage == 1 && session.paused()) {
      at_pause = session.blocks_sent();
      stage = 2;
    } else if (stage == 2 && t > 1.4) {
      // Read before the second key is queued, so it covers just the pause, which lasts from
      // shortly after 0.6 s to 1.4 s.
      at_resume = session.blocks_sent();
      PushKey(SDLK_SPACE);
      stage = 3;
    } else if (stage == 3 && t > 2.2) {
      at_end = session.blocks_sent();
      session.Quit();
    }
  };
  ASSERT_EQ(app::live::RunPlay(options, hooks), 0);
  EXPECT_GT(at_pause, 0);
  EXPECT_EQ(at_resume, at_pause);
  EXPECT_EQ(sent_while_paused, 0);
  // 0.8 s of playing again at 44.1 kHz is about 34 blocks of 1024.
  EXPECT_GT(at_end, at_resume + 20);
}

TEST_F(LiveWindowTest, AWindowResizeReachesTheControlsExtent) {
  struct Case {
    const char* name;
    std::vector<std::string> sets;
    // Whether the expected size is to come from the control's SnapSize instead of the size asked
    // for.
    bool snaps;
  };
  const Case cases[] = {
      {"free size", {}, false},
      {"snapped to whole lines", {"AutoSize=true", "LineCount=37"}, true},
      {"full screen", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveOptions options;
    options.control.audio = WriteTone(500.0, 4.0);
    options.control.sets = c.sets;
    app::PixelSize extent{};
    // Starts as the size the test asks for; the full-screen and snapping cases replace it once the
    // session runs.
    app::PixelSize expected{801, 299};
    app::PixelSize frame{};
    int stage = 0;
    const auto start = std::chrono::steady_clock::now();
    SessionHooks hooks;
    hooks.turn = [&](Session& session) {
      if (stage == 0 && Seconds(start) > 0.3) {
        if (std::string(c.name) == "full screen") {
          PushKey('f');  // the virtual screen is 1280 x 800
          expected = app::PixelSize{1280, 800};
          stage = 1;
          return;
        }
        SDL_SetWindowSize(WindowOf(session), 801, 299);
        std::pair<int32_t, int32_t> snapped;
        // SnapSize is asked for the same 801 x 299 as the window. If it refuses, expected keeps
        // 801 and the snapping case fails after the run.
        if (c.snaps && session.control()->SnapSize(801, 299, &snapped)) expected = {snapped.first, snapped.second};
        stage = 1;
      } else if (stage == 1 && Seconds(start) > 1.0) {
        // Read about 0.7 s after the request, since a resize has to come back through the window
        // system as an event. Both the record's extent and the control's own width and height are
        // kept, so one following without the other is caught.
        const auto [cx, cy] = session.control()->RecordSize();
        extent = app::PixelSize{cx, cy};
        frame = app::PixelSize{session.control()->Width(), session.control()->Height()};
        session.Quit();
      }
    };
    ASSERT_EQ(app::live::RunPlay(options, hooks), 0);
    // Makes sure the case tests snapping at all: 801 is no multiple of 37 lines (21 x 37 = 777, 22
    // x 37 = 814), so an unchanged width would mean that nothing was snapped.
    if (c.snaps) {
      EXPECT_NE(expected.cx, 801);
    }
    EXPECT_EQ(extent.cx, expected.cx);
    EXPECT_EQ(extent.cy, expected.cy);
    EXPECT_EQ(frame.cx, expected.cx);
    EXPECT_EQ(frame.cy, expected.cy);
  }
}

TEST_F(LiveWindowTest, ArrowsSeekWhatIsPlayedAndSentOn) {
  LiveOptions options;
  // Long enough for the whole walk: about 0.5 s, then 30 s on, then 0.7 s more reaches about 31 s,
  // well short of the end at 40 s.
  options.control.audio = WriteTone(500.0, 40.0);
  std::vector<int64_t> ends;
  int stage = 0;
  int64_t before = 0;
  const auto start = std::chrono::steady_clock::now();
  SessionHooks hooks;
  hooks.block = [&](Session&, int64_t end) { ends.push_back(end); };
  hooks.turn = [&](Session& session) {
    const double t = Seconds(start);
    if (stage == 0 && t > 0.5) {
      // The end of the last block when the key is queued. A few more blocks may go out before the
      // seek, which the 0.2 s tolerance allows for (8820 frames, about 8 blocks).
      before = ends.empty() ? 0 : ends.back();
      PushKey(SDLK_UP);  // 30 s on
      stage = 1;
    } else if (stage == 1 && t > 1.2) {
      PushKey(SDLK_LEFT);  // 5 s back
      stage = 2;
    } else if (stage == 2 && t > 1.9) {
      session.Quit();
    }
  };
  ASSERT_EQ(app::live::RunPlay(options, hooks), 0);
  // Blocks go on from the new places, in order from each: about 30.5 s,
  // then about 26 s, never anything in between.
  const auto first_after = std::find_if(ends.begin(), ends.end(), [&](int64_t e) { return e > before + 44100 * 20; });
  ASSERT_NE(first_after, ends.end());
  EXPECT_NEAR(static_cast<double>(*first_after) / 44100, static_cast<double>(before) / 44100 + 30.0, 0.2);
  // Finds the first step backwards. The iterator points at the last block before the seek, so back
  // + 1 is the first block after it.
  const auto back = std::adjacent_find(first_after, ends.end(), [](int64_t a, int64_t b) { return b < a; });
  ASSERT_NE(back, ends.end());
  EXPECT_NEAR(static_cast<double>(*(back + 1)) / 44100, static_cast<double>(*back) / 44100 - 5.0, 0.2);
  // From there on each end must be exactly 1024 frames after the one before; reaching the end of
  // the list means that no block was skipped or repeated.
  EXPECT_EQ(std::adjacent_find(back + 1, ends.end(), [](int64_t a, int64_t b) { return b != a + 1024; }), ends.end());
}

// live feeds the controls what the input captures: the mix to one control,
// one channel to one, or each channel to its own half with --channels split.
TEST_F(LiveWindowTest, LiveLightsTheLineOfTheToneTheInputCaptures) {
  struct Part {
    double hz;  // the tone the part's control is fed
    int32_t x0;
    int32_t width;
  };
  const struct {
    std::string channels;
    double left_hz;
    double right_hz;
    std::vector<Part> parts;
  } cases[] = {
      {"mix", 3000.0, 3000.0, {{3000.0, 0, 640}}},
      {"right", 1000.0, 8000.0, {{8000.0, 0, 640}}},
      {"split", 1000.0, 8000.0, {{1000.0, 0, 320}, {8000.0, 320, 320}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    // SDL's disk driver reads its "microphone" from a file of raw samples in
    // the format asked for: 32-bit floats, stereo, 44.1 kHz.
    const fs::path input = dir_ / "microphone.raw";
    {
      const app::AudioClip clip = Tones(c.left_hz, c.right_hz, 4.0);
      std::ofstream out(input, std::ios::binary);
      for (int16_t s : clip.samples) {
        const float v = static_cast<float>(s) / 32768.0f;
        out.write(reinterpret_cast<const char*>(&v), sizeof v);
      }
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    LiveOptions options;
    options.control.channels = c.channels;
    Shown shown;
    const int status = app::live::RunLive(options, ShowAfter(1.5, &shown));
    unsetenv("SDL_DISKAUDIOFILEIN");
    unsetenv("SDL_DISKAUDIODELAY");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(shown.pixels.size(), 640u * 360u);
    for (const Part& part : c.parts) {
      SCOPED_TRACE("the part from x " + std::to_string(part.x0));
      std::vector<uint32_t> pixels;
      for (int32_t y = 0; y < shown.height; ++y) {
        const auto row = shown.pixels.begin() + static_cast<std::ptrdiff_t>(y) * shown.width + part.x0;
        pixels.insert(pixels.end(), row, row + part.width);
      }
      const int32_t expected = ReferenceLoudestColumn(Tone(part.hz, 2.0), part.width, shown.height);
      // Within one line's width (6 pixels at 100 lines over 640).
      EXPECT_NEAR(LoudestColumn(pixels, part.width, shown.height), expected, part.width * 6 / 640);
    }
  }
}

// A stream that decodes for a while and then fails, as a damaged file does.
class FailingStream final : public app::AudioStream {
 public:
  int32_t SampleRate() const override { return 44100; }
  int32_t Channels() const override { return 2; }
  // Announces 10 s although reading fails after about one, so the announced length cannot be what
  // ends the session.
  int64_t AnnouncedFrames() const override { return 44100 * 10; }
  int64_t Read(float* out, int64_t frames, std::string* error) override {
    // Tested before filling, so the failure comes on the first read after a full second has been
    // given out. With reads of 1024 frames, 44 succeed (45056 frames) and the 45th fails.
    if (read_ >= 44100) {
      *error = "the audio stopped decoding at 1.0 s: invalid data";
      return -1;
    }
    std::fill(out, out + frames * 2, 0.25f);
    read_ += frames;
    return frames;
  }

 private:
  int64_t read_ = 0;
};

TEST_F(LiveWindowTest, AFileThatStopsDecodingEndsWithItsCauseAndNoHang) {
  std::string error;
  ASSERT_TRUE(app::live::StartAudioSystem(&error)) << error;
  ASSERT_TRUE(app::live::SdlWindow::StartVideo(&error)) << error;
  // The session is put together by hand here so that the feeder can be given a failing stream in
  // place of a real file.
  auto feeder = app::live::FileFeeder::Open(
      [](const app::AudioRange&, std::string*) { return std::make_unique<FailingStream>(); }, &error);
  ASSERT_NE(feeder, nullptr) << error;
  // The queue takes its format from the feeder, so the feeder comes first. Declared before the
  // device, it also outlives the device that works on it.
  app::live::SampleQueue queue(feeder->Rate(), feeder->Channels());
  auto device = app::live::AudioDevice::OpenOutput(queue, &error);
  ASSERT_NE(device, nullptr) << error;
  auto window = app::live::SdlWindow::Open("vumara test", app::PixelSize{320, 200}, &error);
  ASSERT_NE(window, nullptr) << error;
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  {
    // The inner scope ends the session before the window, device and feeder it was given are
    // released below.
    Session session(*window, queue, *device, feeder.get(), "test", {});
    status = session.Run("", {}, &error);
  }
  window.reset();
  device.reset();
  feeder.reset();
  // SDL is shut down last, after the window and the audio device are gone.
  SDL_Quit();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(error, "the audio stopped decoding at 1.0 s: invalid data");
  // What was decoded plays out first (one second), then the session ends.
  EXPECT_LT(Seconds(start), 4.0);
}

TEST_F(LiveWindowTest, AWindowClosedDuringASeekEndsCleanly) {
  LiveOptions options;
  options.control.audio = WriteTone(500.0, 20.0);
  const auto start = std::chrono::steady_clock::now();
  SessionHooks hooks;
  // Each turn after 0.4 s queues two seeks and then the quit, so the session meets the close right
  // behind the seeks.
  hooks.turn = [&](Session&) {
    if (Seconds(start) < 0.4) return;
    PushKey(SDLK_RIGHT);
    PushKey(SDLK_UP);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  };
  EXPECT_EQ(app::live::RunPlay(options, hooks), 0);
  // The tone lasts 20 s, so a session that ignored the close or hung on the seek would overrun
  // this bound.
  EXPECT_LT(Seconds(start), 3.0);
}

// Many resizes and property changes from the keys while the workers draw,
// the audio callback takes samples and the decoder reads, with one control
// and with one per channel: for the thread sanitizer above all.
TEST_F(LiveWindowTest, ResizesAndKeysWhilePlaying) {
  for (const std::string channels : {"mix", "mirror"}) {
    SCOPED_TRACE(channels);
    LiveOptions options;
    options.control.audio = WriteTone(700.0, 60.0);
    options.control.channels = channels;
    std::mt19937 random(7);
    const SDL_Keycode keys[] = {'l', 'x', 'v', 'w', '+', '-', SDLK_SPACE, SDLK_LEFT, SDLK_RIGHT, 'f'};
    const auto start = std::chrono::steady_clock::now();
    int64_t turns = 0;
    SessionHooks hooks;
    hooks.turn = [&](Session& session) {
      if (Seconds(start) > 3.0) {
        session.Quit();
        return;
      }
      if (++turns % 8 != 0) return;
      if (turns % 24 == 0) {
        SDL_SetWindowSize(WindowOf(session), 100 + static_cast<int>(random() % 900),
                          50 + static_cast<int>(random() % 500));
      } else {
        PushKey(keys[random() % std::size(keys)]);
      }
    };
    LiveOptions with_sets = options;
    with_sets.control.sets = {"AutoSize=true", "TickReleaseTime=5"};
    Session* seen = nullptr;
    int64_t shown = 0;
    hooks.shown = [&](Session& session, uint64_t) {
      seen = &session;
      shown = session.frames_shown();
    };
    EXPECT_EQ(app::live::RunPlay(with_sets, hooks), 0);
    EXPECT_NE(seen, nullptr);
    EXPECT_GT(shown, 20);
  }
}

}  // namespace
}  // namespace vumara::live_test
