// The tool's own default for the picture: the default look (a logarithmic
// axis, bars that fill the frame edge to edge) and the gain in front of the
// control, fixed (--gain) or following the loudest line (--auto-gain, the
// default of the picture commands).
#include <nlohmann/json.hpp>

#include "tests/apps/tool_runner.h"

namespace vumara::tool_test {
namespace {

using nlohmann::json;

class PictureTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    if (!HasFfmpeg()) GTEST_SKIP() << "ffmpeg makes the fixtures";
  }
  // A 3 kHz sine at 48 kHz (the centre of bin 64 for N = 1024) whose
  // amplitude is `amplitude` (an expression of t, its commas escaped) in
  // full scale.
  std::string Tone(const std::string& name, const std::string& amplitude, double seconds) {
    const std::string path = Path(name);
    Ffmpeg({"-f", "lavfi", "-i", "aevalsrc=(" + amplitude + ")*sin(2*PI*3000*t):s=48000:d=" + std::to_string(seconds),
            "-c:a", "pcm_s16le", path});
    return path;
  }
  // The loudest line's level after each block of `levels` with `args`, one
  // bin a line (511 lines for N = 1024), so that a level is a bin's level.
  std::vector<double> Loudest(const std::string& audio, const std::vector<std::string>& args, Result* result) {
    std::vector<std::string> all = {"levels", audio, "--format", "json", "--set", "LineCount=511"};
    all.insert(all.end(), args.begin(), args.end());
    *result = Tool(all);
    EXPECT_EQ(result->status, 0) << result->err;
    std::vector<double> loudest;
    if (result->status != 0) return loudest;
    const json doc = json::parse(result->out);
    for (const json& block : doc["blocks"]) {
      const std::vector<double> levels = block["levels"];
      loudest.push_back(*std::max_element(levels.begin(), levels.end()));
    }
    return loudest;
  }
};

constexpr double kBlockSeconds = 1024.0 / 48000;
size_t BlockAt(double seconds) { return static_cast<size_t>(seconds / kBlockSeconds); }

// The default look's 80 bars of 6 + 2 pixels fill a 640-pixel frame to its
// border; the control's 100 bars leave margins of background. Where 80 bars
// would have no width, bars and gaps of a pixel fill the frame instead (and
// a count the user gives stays, with its warning).
TEST_F(PictureTest, TheDefaultLookFillsTheFrameEdgeToEdge) {
  struct Case {
    std::vector<std::string> args;
    int width;
    int height;
    bool filled;
    bool warned;  // that the bars have no width
  };
  const Case cases[] = {
      {{}, 640, 360, true, false},
      {{"--look", "default"}, 640, 360, true, false},
      {{"--look", "control"}, 640, 360, false, false},
      {{"--size", "239x96"}, 239, 96, true, false},
      {{"--size", "60x40"}, 60, 40, true, false},
      {{"--size", "200x96", "--channels", "split"}, 200, 96, true, false},
      {{"--size", "200x96", "--set", "LineCount=80"}, 200, 96, false, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", "-o", Path("still.png"), "--at", "5", "-y"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(Joined(c.args));
    const Result r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("leaves the lines no width") != std::string::npos, c.warned) << r.err;
    const Picture p = LoadPng(Path("still.png"));
    ASSERT_EQ(p.width, c.width);
    ASSERT_EQ(p.height, c.height);
    const uint32_t background = p.pixels[0];  // the border line, in BackColor without a border style
    const auto drawn = [&](int x, int y) { return p.pixels[static_cast<size_t>(y) * c.width + x] != background; };
    // Bars and gaps of a pixel leave a pixel over where the drawing area is
    // an even number of pixels wide.
    for (const int y : {1, c.height - 2}) {
      SCOPED_TRACE(y);
      EXPECT_EQ(drawn(1, y), c.filled);
      EXPECT_EQ(drawn(c.width - 2, y) || drawn(c.width - 3, y), c.filled);
    }
  }
}

// --gain lifts every level by its decibels, as a louder source would; what
// the 16-bit samples cannot hold is counted and said.
TEST_F(PictureTest, GainScalesTheLevelsAndReportsClipping) {
  const std::string quiet = Tone("quiet.wav", "0.031623", 0.5);  // -30 dBFS
  Result plain;
  const std::vector<double> base = Loudest(quiet, {}, &plain);
  ASSERT_FALSE(base.empty());
  EXPECT_NEAR(base.back(), -36.02, 0.1) << "-30 dBFS through the Hann window";
  for (const double gain : {12.0, -12.0, 24.0}) {
    SCOPED_TRACE(gain);
    Result r;
    const std::vector<double> lifted = Loudest(quiet, {"--gain", std::to_string(gain)}, &r);
    ASSERT_EQ(lifted.size(), base.size());
    EXPECT_NEAR(lifted.back() - base.back(), gain, 0.05);
    EXPECT_EQ(r.err, "");
  }
  const std::string loud = Tone("loud.wav", "0.5", 0.5);  // -6 dBFS: 12 dB more is past full scale
  Result clipped;
  Loudest(loud, {"--gain", "12"}, &clipped);
  EXPECT_NE(clipped.err.find("vumara: warning: --gain 12 dB clipped "), std::string::npos) << clipped.err;
  Result whole;
  Loudest(loud, {"--gain", "5"}, &whole);
  EXPECT_EQ(whole.err, "");
}

// The automatic gain brings the loudest line to the top (-6 dB, a full-scale
// sine) short of clipping, falls at once when the sound grows louder, and
// rises again slowly (1.5 dB a second) when it grows quieter.
TEST_F(PictureTest, AutoGainFollowsTheLoudestLineWithASlowRelease) {
  Result r;
  const std::vector<double> steady = Loudest(Tone("steady.wav", "0.031623", 1.0), {"--auto-gain"}, &r);
  ASSERT_FALSE(steady.empty());
  // 29.5 dB: the sine's peak 0.5 dB below full scale.
  EXPECT_NEAR(steady.back(), -6.5, 0.2);
  EXPECT_EQ(r.err, "") << "nothing clips";

  // Loud (-6 dBFS) for a second, then 30 dB quieter.
  const std::vector<double> falling =
      Loudest(Tone("falling.wav", "if(lt(t\\,1)\\,0.5\\,0.015811)", 4.0), {"--auto-gain"}, &r);
  ASSERT_GT(falling.size(), BlockAt(3.9));
  EXPECT_NEAR(falling[BlockAt(0.9)], -6.5, 0.2);
  EXPECT_NEAR(falling[BlockAt(1.2)], -36.5, 0.5) << "the gain does not leap up";
  EXPECT_NEAR(falling[BlockAt(3.5)] - falling[BlockAt(1.5)], 2.0 * 1.5, 0.3);

  // Quiet, then 30 dB louder: the gain falls within a block or two, and the
  // block that meets the jump is turned down to stay whole.
  const std::vector<double> rising =
      Loudest(Tone("rising.wav", "if(lt(t\\,1)\\,0.015811\\,0.5)", 2.0), {"--auto-gain"}, &r);
  ASSERT_GT(rising.size(), BlockAt(1.9));
  EXPECT_NEAR(rising[BlockAt(0.9)], -6.5, 0.2);
  for (const double t : {1.1, 1.2, 1.9}) {
    SCOPED_TRACE(t);
    EXPECT_LE(rising[BlockAt(t)], -6.0);
    EXPECT_GE(rising[BlockAt(t)], -9.0);
  }
  EXPECT_EQ(r.err, "") << "the jump clips nothing";
}

TEST_F(PictureTest, GainOutOfRangeIsAUsageError) {
  ExpectFailures({{{"levels", "--gain", "41"}, 2, "--gain takes -40 to 40 dB, not 41"},
                  {{"render", "-o", Path("x.png"), "--at", "1", "--gain", "-50"}, 2, "--gain takes -40 to 40 dB"},
                  {{"render", "-o", Path("x.png"), "--at", "1", "--look", "defualt"}, 2, "did you mean default?"}},
                 dir_);
}

}  // namespace
}  // namespace vumara::tool_test
