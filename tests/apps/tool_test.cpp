// The vumara tool through its command line: options, errors, output files,
// deterministic frames, records and levels.
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/persistence.h"
#include "gtest/gtest.h"
#include "platform/portable/raster.h"
#include "tests/apps/tool_runner.h"

namespace {

namespace fs = std::filesystem;

using vumara::tool_test::ExpectFailures;
using vumara::tool_test::FailureCase;
using vumara::tool_test::Listing;
using vumara::tool_test::LoadPng;
using vumara::tool_test::Picture;
using vumara::tool_test::ReadFile;
using vumara::tool_test::Result;
using vumara::tool_test::RunProgram;
using vumara::tool_test::Tool;

// A sine of `frequency` Hz at `amplitude` of full scale, as a 16-bit WAV.
void WriteSine(const fs::path& path, double frequency, double seconds, int rate = 44100, int channels = 1,
               double amplitude = 0.5) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A fatal assertion returns only from this helper. After a failure in SetUp gtest skips the test
  // body, but a test that calls the helper directly runs on without its file.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // The count is truncated to whole frames: the fixture's 0.5 s at 44100 Hz gives 22050.
  const auto frames = static_cast<sf_count_t>(seconds * rate);
  // Samples are interleaved, so frame i takes the `channels` entries that start at i * channels.
  std::vector<short> samples(static_cast<size_t>(frames * channels));
  for (sf_count_t i = 0; i < frames; ++i) {
    // The value is computed once per frame and written to every channel, so the channels are
    // identical. Scaling by 32767 keeps an amplitude of 1 within a short; the cast drops the
    // fraction, so 0.5 peaks at 16383.
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
    for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(i * channels + c)] = static_cast<short>(v * 32767);
  }
  // This call counts frames, not single samples; passing samples.size() would read past the buffer
  // for more than one channel.
  sf_writef_short(file, samples.data(), frames);
  // Closing completes the WAV file, which has to happen before another program opens it.
  sf_close(file);
}

// A program that cannot be started leaves the status at -1, so a missing ffmpeg reads as false
// just as a failing one does.
bool HasFfmpeg() { return RunProgram("ffmpeg", {"-hide_banner", "-version"}).status == 0; }

// Gives each test a directory of its own under /tmp that holds just tone.wav: half a second of
// mono 1 kHz sine, 22050 frames at 44100 Hz. The frame counts, the --at times and the directory
// listings in the tests rest on that length and on nothing else being there.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vumara-tool-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so `name` has to be a writable array, and dir_
    // can be set only afterwards.
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    tone_ = (dir_ / "tone.wav").string();
    WriteSine(tone_, 1000.0, 0.5);
  }
  // gtest calls this after a failed assertion too, so a failing test also clears its directory.
  // The removal is recursive because tests create subdirectories.
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::string tone_;
};

// Each bad invocation fails with one line that names the cause, and leaves
// nothing behind.
TEST_F(ToolTest, BadInvocationsFailWithOneLineAndNoOutput) {
  {
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the tool runs. They must also exist before ExpectFailures takes its first
    // listing. notes.txt serves twice: as input that is not audio, and as a plain file standing
    // where an output path needs a directory.
    std::ofstream(Path("notes.txt")) << "not audio\n";
    std::ofstream(Path("bad.rec")) << "not a record";
  }
  const std::string png = Path("out.png");
  const std::string mp4 = Path("out.mp4");
  // Status 2 goes with a command line that is wrong in itself, status 1 with one that fails on the
  // files or the audio it meets. For example, --block 262144 is a valid size, but the tone has
  // only 22050 frames, so it expects 1. Each message needs to be only a part of the error line;
  // the last case names just the common prefix, so it checks little beyond the status.
  const std::vector<FailureCase> cases = {
      {{"render", Path("missing.wav"), "-o", png, "--at", "0"}, 1, "cannot read audio file"},
      {{"render", Path("notes.txt"), "-o", png, "--at", "0"}, 1, "cannot read audio file"},
      {{"render", tone_, "-o", png, "--at", "0", "--set", "Nope=1"}, 2, "unknown property \"Nope\""},
      {{"render", tone_, "-o", png, "--at", "0", "--set", "LineType=ltStandard"}, 2, "LineType takes one of"},
      {{"render", tone_, "-o", png, "--at", "0", "--set", "LineCount=many"}, 2, "LineCount takes a whole number"},
      {{"render", tone_, "-o", png, "--at", "0", "--set", "LineCount=99999999999"},
       2,
       "LineCount=99999999999 is too large"},
      {{"render", tone_, "-o", png, "--at", "0", "--set", "ShowTicks=2"}, 2, "ShowTicks takes true or false"},
      {{"render", tone_, "-o", png, "--at", "0", "--set", "BackColor=rde"}, 2, "BackColor takes a colour"},
      {{"render", tone_, "-o", png, "--at", "0", "--set", "BackColor=#12345"}, 2, "BackColor takes a colour"},
      {{"render", tone_, "-o", png, "--at", "0", "--set", "ArrayChannels=MONO"}, 2, "read-only"},
      {{"render", tone_, "-o", png, "--at", "0", "--set", "LineCount"}, 2, "Name=Value"},
      {{"render", tone_, "-o", png, "--at", "0", "--props", Path("bad.rec")}, 1, "not a property record"},
      {{"render", tone_, "-o", png, "--at", "0", "--props", Path("none.rec")}, 1, "cannot read record"},
      {{"render", tone_, "-o", png}, 2, "needs --at"},
      {{"render", tone_, "--demo", "-o", png, "--at", "0"}, 2, "--demo draws the built-in demo and takes no input"},
      {{"play", "--channels", "both", tone_}, 2, "--channels: both not in {mix,left,right,split,mirror}"},
      {{"render", tone_, "-o", png, "--at", "3"}, 1, "outside the audio"},
      {{"render", tone_, "-o", Path("notes.txt/x.png"), "--at", "0"}, 1, "no such directory"},
      {{"render", tone_, "-o", Path("out.txt")}, 2, "cannot tell what to write"},
      {{"render", tone_, "-o", Path("f%d%d.png")}, 2, "frame pattern"},
      {{"render", tone_, "-o", png, "--at", "0", "--size", "0x10"}, 2, "--size takes"},
      {{"render", tone_, "-o", png, "--at", "0", "--size", "wide"}, 2, "--size takes"},
      {{"render", tone_, "-o", png, "--at", "0", "--fps", "0"}, 2, "--fps takes"},
      {{"render", tone_, "-o", png, "--at", "0", "--block", "0"}, 2, "--block takes"},
      {{"render", tone_, "-o", png, "--at", "0", "--block", "262144"}, 1, "shorter than one block"},
      {{"render", tone_, "-o", mp4, "--codec", "mpeg1"}, 2, "--codec takes one of h264"},
      {{"render", tone_, "-o", mp4, "--audio-codec", "wma"}, 2, "--audio-codec takes one of aac"},
      {{"render", tone_, "-o", mp4, "--audio-bitrate", "loud"}, 2, "--audio-bitrate takes"},
      {{"render", tone_, "-o", mp4, "--pix-fmt", "yuv420px"}, 2, "--pix-fmt \"yuv420px\""},
      {{"render", tone_, "-o", Path("out.mkv"), "-c", "ffv1", "--crf", "20"}, 2, "--crf is for the lossy codecs"},
      {{"render", tone_, "-o", Path("out.mkv"), "-c", "ffv1", "--preset", "fast"}, 2, "--preset is not an option"},
      {{"render", tone_, "-o", mp4, "--preset", "warp"}, 2, "--preset for h264 takes one of"},
      {{"render", tone_, "-o", Path("out.bin"), "-f", "nosuch"}, 2, "-f takes a video container"},
      {{"render", tone_, "-o", Path("out.mkv"), "-c", "raw"}, 2, "Matroska does not hold raw frames"},
      {{"render", tone_, "-o", "-"}, 2, "needs its container named"},
      {{"render", tone_, "-o", png, "--at", "0", "-y", "-n"}, 2, "-y and -n cannot be given together"},
      {{"render", tone_, "-o", mp4, "--at", "0"}, 2, "give a .png output"},
      {{"render", tone_, "-o", Path("seq") + "/", "--at", "0"}, 2, "give a .png output"},
      {{"levels", tone_, "--format", "xml"}, 2, "--format takes csv or json"},
      {{"levels", Path("missing.wav")}, 1, "cannot read audio file"},
      {{"levels", tone_, "-o", Path("notes.txt/levels.csv")}, 1, "cannot write"},
      {{"record"}, 2, "record takes -o FILE"},
      {{"record", "--dump", Path("missing.rec")}, 1, "cannot read record"},
      {{"record", "--dump", Path("bad.rec")}, 1, "not a property record"},
      {{"record", "--set", "LineType=7x", "-o", Path("r.rec")}, 2, "LineType takes one of"},
      {{"render", tone_}, 2, "--output is required"},
      {{"render", tone_, "-o", png, "--colour", "red"}, 2, "--colour"},
      {{"paint"}, 2, "vumara: "},
  };
  // The directory is listed once, before the first case, and compared by name after each one. A
  // file left by one case therefore fails the later cases as well; look at the first failure.
  ExpectFailures(cases, dir_);
}

// The same input and options give the same frames, byte for byte; a still
// at a frame's instant is that frame; and the frames change with the audio.
TEST_F(ToolTest, FramesAreDeterministicAndStillsMatchSequenceFrames) {
  // All three renders share these options, so any difference between their pictures comes from the
  // output form or the instant alone.
  const std::vector<std::string> look = {"--size", "96x64",
                                         "--fps",  "10",
                                         "--set",  "LineCount=24",
                                         "--set",  "LineType=ltColorTransformTick",
                                         "--set",  "FFTViewType=fftViewNormal"};
  auto render = [&](const std::vector<std::string>& head) {
    std::vector<std::string> args = head;
    args.insert(args.end(), look.begin(), look.end());
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  // The trailing slash asks for a directory of frames, which the tool creates itself; for the file
  // pattern below, the test makes the directory first.
  render({"render", tone_, "-o", Path("a") + "/"});
  fs::create_directory(Path("b"));
  render({"render", tone_, "-o", Path("b/f%03d.png")});
  // At 10 frames a second, 0.3 s is the instant of frame 3, counted from 0, which is why the still
  // is compared with frames[3].
  render({"render", tone_, "-o", Path("still.png"), "--at", "0.3"});

  std::vector<std::string> frames;
  for (const auto& entry : fs::directory_iterator(Path("a"))) frames.push_back(entry.path().filename());
  // Directory iteration has no defined order; sorting lines the names up with the numbers 0 to 4
  // that the pattern's files carry.
  std::sort(frames.begin(), frames.end());
  ASSERT_EQ(frames.size(), 5u);  // 0.5 s at 10 frames a second
  for (size_t i = 0; i < frames.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03zu.png", i);
    // The two sequences come from separate runs, and whole files are compared, so the PNG encoding
    // has to repeat as well as the pixels.
    EXPECT_EQ(ReadFile(Path("a/" + frames[i])), ReadFile(Path("b/") + name)) << frames[i];
  }
  const Picture first = LoadPng(Path("a/" + frames[0]));
  const Picture later = LoadPng(Path("a/" + frames[3]));
  EXPECT_EQ(first.width, 96);
  EXPECT_EQ(first.height, 64);
  // Without this check, a renderer that drew one fixed picture would pass every comparison here.
  EXPECT_NE(first.pixels, later.pixels) << "the tone should light bars that silence does not";
  EXPECT_EQ(LoadPng(Path("still.png")).pixels, later.pixels);
}

// A sequence has one frame for every frame time within the clip, at whole
// and fractional rates alike.
TEST_F(ToolTest, SequenceHasAFramePerFrameTime) {
  struct Case {
    std::string fps;
    size_t frames;  // of the 0.5 s tone
  };
  // Frame i belongs to the clip when i / fps is below 0.5 s. At 29.97 that admits 0 to 14, as 14 /
  // 29.97 is 0.467; at 7/2 only 0 and 0.286 s fit; at 60, frame 30 falls exactly on 0.5 s and is
  // left out.
  const Case cases[] = {{"10", 5}, {"29.97", 15}, {"7/2", 2}, {"60", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE("fps " + c.fps);
    // `c` refers into the array, so the pointer difference is its index. A directory for each case
    // keeps the counts apart.
    const std::string dir = Path("fps" + std::to_string(&c - cases));
    const Result r = Tool({"render", tone_, "-o", dir + "/", "--size", "8x8", "--fps", c.fps});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())), c.frames);
  }
}

// A record written with --set values reads back by name; applying the record
// draws what the same --set values draw.
TEST_F(ToolTest, RecordWrittenThenDumpedAndApplied) {
  const std::vector<std::string> sets = {"--set", "LineCount=32",       "--set", "BackColor=#102030",
                                         "--set", "MidPoint=70",        "--set", "HighPoint=90",
                                         "--set", "XPos=pxMiddle",      "--set", "ShowTicks=false",
                                         "--set", "LineType=ltPolygon", "--set", "LineHighColor=0x80000005"};
  std::vector<std::string> args = {"record", "-o", Path("look.rec"), "--size", "120x80"};
  args.insert(args.end(), sets.begin(), sets.end());
  Result r = Tool(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(Path("look.rec")), vumara::persist::kRecordSize);

  r = Tool({"record", "--dump", Path("look.rec")});
  ASSERT_EQ(r.status, 0) << r.err;
  // FFTWindowType was not set above, so its line shows that the dump also lists values left at
  // their defaults.
  for (const char* line : {"Size=120x80\n", "LineCount=32\n", "BackColor=#102030\n", "MidPoint=70\n", "XPos=pxMiddle\n",
                           "ShowTicks=false\n", "LineType=ltPolygon\n", "LineHighColor=0x80000005\n",
                           "FFTWindowType=fftWindowHanning\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
  }
  // The record has no room for HighPoint: its entry of that name holds MidPoint.
  EXPECT_EQ(r.out.find("HighPoint"), std::string::npos) << r.out;

  // The dump's lines are --set values: a record made from them dumps the same
  // (booleans may differ in their bits: a default true is 1, a written one -1).
  std::vector<std::string> again = {"record", "-o", Path("again.rec"), "--size", "120x80"};
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // Size is given through --size, already in `again`, and not as a property.
    if (line.rfind("Size=", 0) == 0) continue;
    again.insert(again.end(), {"--set", line});
  }
  ASSERT_EQ(Tool(again).status, 0);
  EXPECT_EQ(Tool({"record", "--dump", Path("again.rec")}).out, r.out);

  std::vector<std::string> by_sets = {"render", tone_, "-o", Path("sets.png"), "--at", "0.4", "--size", "120x80"};
  by_sets.insert(by_sets.end(), sets.begin(), sets.end());
  ASSERT_EQ(Tool(by_sets).status, 0);
  // There is no --size here: the 120x80 has to come from the record, or the pixel counts would
  // differ. HighPoint is given again because the record does not carry it.
  ASSERT_EQ(Tool({"render", tone_, "-o", Path("props.png"), "--at", "0.4", "--props", Path("look.rec"), "--set",
                  "HighPoint=90"})
                .status,
            0);
  EXPECT_EQ(LoadPng(Path("props.png")).pixels, LoadPng(Path("sets.png")).pixels);
}

// A sine at the centre of bin k lights the line whose band holds bin k. With
// N = 1024 and 32 lines on the linear axis, line o averages the 15 bins from
// trunc(o * 15.96875) + 1. Mono, stereo and a three-channel file (mixed down)
// read alike.
TEST_F(ToolTest, LevelsOfAToneAtABinCentrePeakOnItsLine) {
  struct Case {
    int bin;
    int line;
    int channels;
  };
  const Case cases[] = {{40, 2, 1}, {200, 12, 2}, {450, 28, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("bin " + std::to_string(c.bin));
    const std::string wav = Path("bin" + std::to_string(c.bin) + ".wav");
    // Bin k is centred on k * rate / N, so bin 40 is 1722.66 Hz. The rate and the 1024 must match
    // the file and the --block option below.
    WriteSine(wav, c.bin * 44100.0 / 1024, 0.2, 44100, c.channels);
    const Result csv = Tool({"levels", wav, "--set", "LineCount=32", "--block", "1024"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const Result json = Tool({"levels", wav, "--set", "LineCount=32", "--block", "1024", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;

    const nlohmann::json doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["lines"], 32);
    const auto& blocks = doc["blocks"];
    // Only whole blocks count: 8 * 1024 is 8192, and the 628 frames left over give no block.
    ASSERT_EQ(blocks.size(), 8u);  // 8820 frames in blocks of 1024
    for (const auto& block : blocks) {
      const std::vector<double> levels = block["levels"];
      const std::vector<double> ticks = block["ticks"];
      ASSERT_EQ(levels.size(), 32u);
      EXPECT_EQ(std::max_element(levels.begin(), levels.end()) - levels.begin(), c.line);
      // A tick may rest on its level or above it, never below.
      for (size_t i = 0; i < levels.size(); ++i) EXPECT_GE(ticks[i], levels[i]);
    }
    // The CSV holds the same values, one row per line and block.
    std::istringstream rows(csv.out);
    std::string row;
    // The header is taken off first, so that the loop counts and parses data rows only.
    std::getline(rows, row);
    EXPECT_EQ(row, "block,time,line,level,tick,start,end,low_hz,centre_hz,high_hz,low_edge_hz,high_edge_hz");
    int count = 0;
    while (std::getline(rows, row)) {
      int block = 0;
      int line = 0;
      double time = 0;
      double level = 0;
      double tick = 0;
      // Only the first five columns are parsed; the others are checked by the header's names
      // alone.
      ASSERT_EQ(std::sscanf(row.c_str(), "%d,%lf,%d,%lf,%lf", &block, &time, &line, &level, &tick), 5) << row;
      // The comparison is exact, so both formats have to print a level with digits that read back
      // as the same double.
      EXPECT_EQ(level, blocks[block]["levels"][line].get<double>());
      // A block's time is its end, not its start: block 0 reads 1024 / 44100, about 0.02322 s. The
      // tolerance allows for rounding in the printed time.
      EXPECT_NEAR(time, (block + 1) * 1024 / 44100.0, 1e-6);
      ++count;
    }
    EXPECT_EQ(count, 8 * 32);
  }
}

// A video holds the frames and the audio, and only the finished file appears.
// An odd size is padded to the even one the encoder needs.
TEST_F(ToolTest, VideoHasFramesAndAudio) {
  if (!HasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const Result r = Tool({"render", tone_, "-o", Path("clip.mkv"), "--size", "63x47", "--fps", "20"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Comparing the complete listing also catches a temporary or partial file left beside the clip.
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"clip.mkv", "tone.wav"}));
  // -count_frames makes ffprobe decode the stream and count what it reads, instead of relying on
  // the container's header. With p=0 the section name is dropped, so the fields of a stream start
  // its line.
  const Result probe =
      RunProgram("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                             "stream=codec_type,width,height,nb_read_frames", "-of", "csv=p=0", Path("clip.mkv")});
  ASSERT_EQ(probe.status, 0) << probe.err;
  const std::string& streams = probe.out;
  // 63x47 is padded to 64x48, and 0.5 s at 20 frames a second makes 10 frames.
  EXPECT_NE(streams.find("video,64,48,10"), std::string::npos) << streams;
  EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
}

}  // namespace
