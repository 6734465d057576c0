// What the tool reads: every container and codec through the same decoder,
// the range that --start and --duration choose, truncated files, hostile
// inputs, and record files of every kind.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "control/persistence.h"
#include "platform/portable/raster.h"
#include "tests/apps/tool_runner.h"

namespace vumara::tool_test {
namespace {

using nlohmann::json;

// What a file too long to be a record is refused with.
const std::string kLongerThanARecord = "longer than a record's " + std::to_string(persist::kMaxRecordSize) + " bytes";

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// Two tones, one a channel: 1 kHz on the left, 5 kHz on the right.
void WriteReference(const std::string& path, double seconds = 1.0) {
  Ffmpeg({"-f", "lavfi", "-i",
          "aevalsrc=0.6*sin(2*PI*1000*t)|0.4*sin(2*PI*5000*t):s=44100:d=" + std::to_string(seconds), "-c:a",
          "pcm_s16le", path});
}

json Levels(const std::vector<std::string>& args) {
  std::vector<std::string> full = {"levels", "--format", "json", "--set", "LineCount=32"};
  full.insert(full.end(), args.begin(), args.end());
  const Result r = Tool(full);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.status == 0 ? json::parse(r.out) : json::object();
}

// The largest difference between two runs' levels over the blocks both
// have, or infinity when their block counts differ by more than `slack` or
// their lines differ in number.
double LevelDifference(const json& a, const json& b, size_t slack = 0) {
  const size_t na = a["blocks"].size();
  const size_t nb = b["blocks"].size();
  if (na == 0 || nb == 0 || std::max(na, nb) - std::min(na, nb) > slack) return INFINITY;
  double worst = 0.0;
  for (size_t k = 0; k < std::min(na, nb); ++k) {
    const std::vector<double> x = a["blocks"][k]["levels"];
    const std::vector<double> y = b["blocks"][k]["levels"];
    if (x.size() != y.size()) return INFINITY;
    for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(x[i] - y[i]));
  }
  return worst;
}

double LoudestLevel(const json& run) {
  const std::vector<double> levels = run["blocks"][run["blocks"].size() / 2]["levels"];
  return *std::max_element(levels.begin(), levels.end());
}

class InputTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    if (!HasFfmpeg()) GTEST_SKIP() << "ffmpeg makes the fixtures";
    reference_ = Path("reference.wav");
    WriteReference(reference_);
  }
  std::string reference_;
};

// Each format gives the levels of its own 16-bit rendering (decoded by ffmpeg
// and written as 16-bit PCM), so no sample format is scaled wrongly; the
// lossless ones give the reference's levels exactly.
TEST_F(InputTest, EveryFormatGivesTheLevelsOfIts16BitRendering) {
  struct Case {
    std::string name;
    std::vector<std::string> encode;  // ffmpeg's output options
    bool lossless;
    bool with_video = false;
  };
  const Case cases[] = {
      {"s16.wav", {"-c:a", "pcm_s16le"}, true},
      {"s24.wav", {"-c:a", "pcm_s24le"}, true},
      {"s32.wav", {"-c:a", "pcm_s32le"}, true},
      {"f32.wav", {"-c:a", "pcm_f32le"}, true},
      {"f64.wav", {"-c:a", "pcm_f64le"}, true},
      {"a.aiff", {"-c:a", "pcm_s16be"}, true},
      {"a.flac", {"-c:a", "flac"}, true},
      {"a.mkv", {"-c:a", "flac"}, true},
      {"a.ogg", {"-c:a", "libvorbis"}, false},
      {"a.opus", {"-c:a", "libopus"}, false},
      {"a.mp3", {"-c:a", "libmp3lame"}, false},
      {"a.m4a", {"-c:a", "aac"}, false},
      {"a.mp4", {"-c:v", "libx264", "-c:a", "aac", "-shortest"}, false, true},
      {"a.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus", "-shortest"}, false, true},
  };
  const json reference = Levels({reference_});
  ASSERT_GT(LoudestLevel(reference), -70.0) << "the reference's tones light their lines";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(c.name);
    std::vector<std::string> args = {"-i", reference_};
    if (c.with_video) args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=black:s=32x24:d=1"});
    args.insert(args.end(), c.encode.begin(), c.encode.end());
    args.push_back(file);
    Ffmpeg(args);
    const std::string rendering = Path(c.name + ".s16.wav");
    Ffmpeg({"-i", file, "-vn", "-c:a", "pcm_s16le", rendering});

    // ffmpeg's rendering keeps an AAC stream's end padding, which the
    // tool trims to the length the container states: a block or two more.
    const json levels = Levels({file});
    EXPECT_LE(LevelDifference(levels, Levels({rendering}), c.lossless ? 0 : 2), 1e-4);
    EXPECT_GT(LoudestLevel(levels), -70.0);
    if (c.lossless) {
      EXPECT_EQ(LevelDifference(levels, reference), 0.0);
    }
  }
  // The tool's own video reads back like any other.
  const Result r = Tool({"render", reference_, "-o", Path("own.mp4"), "--size", "32x24", "--fps", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  Ffmpeg({"-i", Path("own.mp4"), "-vn", "-c:a", "pcm_s16le", Path("own.s16.wav")});
  EXPECT_LE(LevelDifference(Levels({Path("own.mp4")}), Levels({Path("own.s16.wav")}), 2), 1e-4);
}

// A 16-bit WAV written here, mono and stereo, and the built-in demo draw
// the committed frames pixel for pixel: 16-bit samples reach the control
// unchanged, whatever decodes them. The samples are integer arithmetic (square
// waves and a linear congruential noise), the same on every machine.
TEST(SixteenBitInput, DrawsTheCommittedFrames) {
  InTempDirFor dir;
  const auto write_wav = [&](const std::string& path, int32_t rate, int32_t channels) {
    const int32_t frames = rate * 6 / 10;
    std::string data;
    uint32_t state = 12345;
    const auto put = [&](uint32_t value, int bytes, std::string* out) {
      for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
    };
    for (int32_t i = 0; i < frames; ++i) {
      state = state * 1103515245u + 12345u;
      const int32_t n = static_cast<int32_t>((state >> 16) & 0x7fff) - 16384;
      const int32_t left = (i % 44 < 22 ? 12000 : -12000) + (n >> 2);
      const int32_t right = (i % 10 < 5 ? 8000 : -8000) - (n >> 3);
      put(static_cast<uint16_t>(left), 2, &data);
      if (channels == 2) put(static_cast<uint16_t>(right), 2, &data);
    }
    std::string wav = "RIFF";
    put(36 + static_cast<uint32_t>(data.size()), 4, &wav);
    wav += "WAVEfmt ";
    put(16, 4, &wav);
    put(1, 2, &wav);
    put(static_cast<uint32_t>(channels), 2, &wav);
    put(static_cast<uint32_t>(rate), 4, &wav);
    put(static_cast<uint32_t>(rate * channels * 2), 4, &wav);
    put(static_cast<uint32_t>(channels * 2), 2, &wav);
    put(16, 2, &wav);
    wav += "data";
    put(static_cast<uint32_t>(data.size()), 4, &wav);
    std::ofstream(path, std::ios::binary) << wav << data;
  };
  write_wav(dir.Path("stereo.wav"), 44100, 2);
  write_wav(dir.Path("mono.wav"), 48000, 1);
  // The control's own defaults, which the goldens were drawn with.
  const std::vector<std::string> look = {"--size", "96x64", "--look", "control", "--set", "LineCount=24"};
  struct Case {
    std::string golden;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"stereo-0.3", {dir.Path("stereo.wav"), "--at", "0.3", "--set", "LineType=ltColorTransformTick"}},
      {"stereo-0.55", {dir.Path("stereo.wav"), "--at", "0.55", "--set", "LineType=ltColorTransformTick"}},
      {"mono-0.3", {dir.Path("mono.wav"), "--at", "0.3", "--set", "LineType=ltColorTransformTick"}},
      {"mono-0.55", {dir.Path("mono.wav"), "--at", "0.55", "--set", "LineType=ltColorTransformTick"}},
      {"demo-1.5", {"--at", "1.5"}},
      {"demo-6.2", {"--at", "6.2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    std::vector<std::string> args = {"render", "-o", dir.Path(c.golden + ".png")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), look.begin(), look.end());
    const Result r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint32_t> drawn, golden;
    int32_t w = 0, h = 0, gw = 0, gh = 0;
    std::string error;
    ASSERT_TRUE(gfx::ReadPng(dir.Path(c.golden + ".png"), &drawn, &w, &h, &error)) << error;
    ASSERT_TRUE(gfx::ReadPng(std::string(VUMARA_TOOL_GOLDEN) + "/" + c.golden + ".png", &golden, &gw, &gh, &error))
        << error;
    EXPECT_EQ(w, gw);
    EXPECT_EQ(h, gh);
    EXPECT_TRUE(drawn == golden) << "differs from tests/apps/golden/" << c.golden << ".png";
  }
  // The levels too, to the last bit of each float: a picture hides a change
  // of one step in a sample.
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"stereo", {}}, {"mono", {"--set", "FFTViewType=fftViewNormal"}}}) {
    SCOPED_TRACE(name);
    std::vector<std::string> full = {"levels", dir.Path(name + ".wav"), "--set", "LineCount=24"};
    full.insert(full.end(), args.begin(), args.end());
    const Result r = Tool(full);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream drawn(r.out);
    std::istringstream golden(ReadFile(std::string(VUMARA_TOOL_GOLDEN) + "/" + name + "-levels.csv"));
    std::string line, expected;
    std::getline(drawn, line);
    std::getline(golden, expected);  // the header: its first five columns lead today's
    EXPECT_EQ(line.rfind(expected, 0), 0u) << line;
    size_t rows = 0;
    size_t mismatches = 0;
    while (std::getline(golden, expected)) {
      ASSERT_TRUE(std::getline(drawn, line));
      // block,time,line,level,tick: the columns both share.
      size_t cut = 0;
      for (int comma = 0; comma < 5 && cut != std::string::npos; ++comma) cut = line.find(',', cut + 1);
      if (line.substr(0, cut) != expected && mismatches++ == 0) {
        ADD_FAILURE() << "first difference: " << line << "\n     committed: " << expected;
      }
      ++rows;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(rows, 500u);
    EXPECT_FALSE(std::getline(drawn, line)) << line;
  }
}

// A soundtrack keeps the source's resolution where its codec can: a 24-bit
// source gives a 24-bit FLAC track that decodes to the source's very samples;
// 16-bit and float sources, and lossy codecs, keep the formats they had.
TEST_F(InputTest, ASoundtrackKeepsTheSourcesSampleResolution) {
  struct Case {
    std::string source;  // ffmpeg's codec for the source
    std::string audio;   // the soundtrack's --audio-codec
    std::string track;   // ffprobe's codec_name,sample_fmt,bits_per_raw_sample
    bool exact;          // the track decodes to the source's samples
  };
  const Case cases[] = {
      {"pcm_s24le", "flac", "flac,s32,24", true},
      {"pcm_s16le", "flac", "flac,s16,16", true},
      {"pcm_f32le", "flac", "flac,s16,16", false},
      {"pcm_s24le", "aac", "aac,fltp,N/A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + c.audio);
    // Noise at full resolution: a 24-bit source's low bits are set.
    const std::string source = Path(c.source + ".wav");
    Ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=0.5:a=0.3:seed=7", "-c:a", c.source, source});
    const std::string video = Path(c.source + "." + c.audio + ".mkv");
    const Result r = Tool(
        {"render", source, "-o", video, "--audio-codec", c.audio, "--size", "32x24", "-q", "--set", "LineCount=8"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Result track =
        RunProgram("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                               "stream=codec_name,sample_fmt,bits_per_raw_sample", "-of", "csv=p=0", video});
    EXPECT_EQ(track.out, c.track + "\n");
    if (!c.exact) continue;
    const Result from = RunProgram("ffmpeg", {"-v", "error", "-nostdin", "-i", source, "-f", "s32le", "-"});
    const Result back = RunProgram("ffmpeg", {"-v", "error", "-nostdin", "-i", video, "-vn", "-f", "s32le", "-"});
    ASSERT_FALSE(from.out.empty());
    EXPECT_TRUE(from.out == back.out) << from.out.size() << " bytes against " << back.out.size();
  }
}

// --start and --duration cut to the sample, in every spelling of a time and
// whatever the codec: the levels are those of the same range cut by ffmpeg
// (which decodes and drops up to the start), and the times count from the
// audio's start.
TEST_F(InputTest, StartAndDurationCutTheRangeToTheSample) {
  WriteReference(reference_, 3.0);
  Ffmpeg({"-i", reference_, "-c:a", "flac", Path("a.flac")});
  Ffmpeg({"-i", reference_, "-c:a", "libmp3lame", Path("a.mp3")});
  Ffmpeg({"-i", reference_, "-c:a", "aac", Path("a.m4a")});
  for (const std::string name : {"reference.wav", "a.flac", "a.mp3", "a.m4a"}) {
    SCOPED_TRACE(name);
    const std::string cut = Path(name + ".cut.wav");
    Ffmpeg({"-i", Path(name), "-ss", "1.3", "-t", "0.75", "-c:a", "pcm_s16le", cut});
    const json expected = Levels({cut});
    for (const auto& spelling : std::vector<std::vector<std::string>>{{"-ss", "1.3", "-t", "0.75"},
                                                                      {"--start", "0:01.3", "--duration", "0.750"},
                                                                      {"-ss", "00:00:01.300", "-t", "00:00.75"}}) {
      std::vector<std::string> args = {Path(name)};
      args.insert(args.end(), spelling.begin(), spelling.end());
      const json levels = Levels(args);
      EXPECT_EQ(LevelDifference(levels, expected), 0.0) << spelling[1];
      ASSERT_FALSE(levels["blocks"].empty());
      EXPECT_DOUBLE_EQ(levels["start"].get<double>(), 1.3);
      EXPECT_NEAR(levels["blocks"][0]["start"].get<double>(), 1.3, 1e-6);
    }
  }
  // A still and a sequence see the same range.
  ASSERT_EQ(Tool({"render", Path("reference.wav.cut.wav"), "-o", Path("cut.png"), "--at", "0.5"}).status, 0);
  const Result still =
      Tool({"render", reference_, "-ss", "1.3", "-t", "0.75", "-o", Path("ranged.png"), "--at", "0.5"});
  ASSERT_EQ(still.status, 0) << still.err;
  EXPECT_EQ(ReadFile(Path("ranged.png")), ReadFile(Path("cut.png")));
  const Result sequence = Tool({"render", reference_, "-ss", "2", "-t", "0.3", "--fps", "10", "-o", Path("seq/")});
  ASSERT_EQ(sequence.status, 0) << sequence.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("seq")), fs::directory_iterator()), 3);
  // A video's audio track is cut to the same range as its frames.
  const Result video =
      Tool({"render", reference_, "-ss", "1", "-t", "1.5", "--fps", "10", "--size", "32x24", "-o", Path("cut.mkv")});
  ASSERT_EQ(video.status, 0) << video.err;
  const Result probe = RunProgram("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type:stream_tags=DURATION",
                                              "-of", "csv=p=0", Path("cut.mkv")});
  ASSERT_EQ(probe.status, 0) << probe.err;
  std::istringstream streams(probe.out);
  for (std::string line; std::getline(streams, line);) {
    const size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos) << line;
    int h = 0, m = 0;
    double sec = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + comma + 1, "%d:%d:%lf", &h, &m, &sec), 3) << line;
    EXPECT_NEAR(h * 3600 + m * 60 + sec, 1.5, 0.05) << line;
  }
}

// A WAV whose header announces 1 s but which holds 0.5 s is read to its end,
// with one warning that gives both lengths.
TEST_F(InputTest, TruncatedFileWarnsWithBothLengthsAndGoesOn) {
  const std::string bytes = ReadFile(reference_);
  const std::string truncated = Path("truncated.wav");
  const size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  std::ofstream(truncated, std::ios::binary) << bytes.substr(0, data + 8 + 44100 * 4 / 2);
  const Result levels = Tool({"levels", truncated, "--format", "json"});
  ASSERT_EQ(levels.status, 0) << levels.err;
  EXPECT_EQ(json::parse(levels.out)["blocks"].size(), 22050u / 1024);
  EXPECT_EQ(levels.err.rfind("vumara: warning: ", 0), 0u) << levels.err;
  EXPECT_NE(levels.err.find("0.500 s"), std::string::npos) << levels.err;
  EXPECT_NE(levels.err.find("1.000 s"), std::string::npos) << levels.err;
  EXPECT_EQ(std::count(levels.err.begin(), levels.err.end(), '\n'), 1) << levels.err;

  const Result render = Tool({"render", truncated, "--fps", "10", "-o", Path("frames/")});
  ASSERT_EQ(render.status, 0) << render.err;
  EXPECT_NE(render.err.find("0.500 s"), std::string::npos) << render.err;
  // The summary counts the audio drawn, not the header's promise.
  EXPECT_NE(render.err.find("5 frames, 0:00.50 of audio"), std::string::npos) << render.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("frames")), fs::directory_iterator()), 5);

  // A whole file, and a range that ends before the cut, say nothing.
  EXPECT_EQ(Tool({"levels", reference_}).err, "");
  EXPECT_EQ(Tool({"levels", truncated, "-t", "0.4"}).err, "");

  // Formats whose headers state their length warn alike, whatever their
  // decoder makes of the broken last packet.
  for (const std::string name : {"a.flac", "a.aiff", "a.mp3"}) {
    SCOPED_TRACE(name);
    Ffmpeg({"-i", reference_, Path(name)});
    const std::string whole = ReadFile(Path(name));
    const std::string cut = Path("cut-" + name);
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
    const Result r = Tool({"levels", cut, "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Half the bytes are not half the time exactly (headers, compression).
    const size_t blocks = json::parse(r.out)["blocks"].size();
    EXPECT_GT(blocks, 8u);
    EXPECT_LT(blocks, 36u);  // of 43 in the whole second
    EXPECT_EQ(r.err.rfind("vumara: warning: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" s its header announces"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Inputs that are not audio, and ranges that are not times, fail with one
// line: a usage error (2) for a bad value, 1 for what the input turns out to
// be. Names are files: never a URL or another of the libraries' protocols.
TEST_F(InputTest, BadInputsAndRangesFailWithOneLine) {
  std::ofstream(Path("notes.txt")) << "not audio\n";
  fs::create_directory(Path("folder"));
  Ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=32x24:d=1", "-c:v", "libx264", Path("silent.mp4")});
  // Every packet after the 100th made noise: the decoder refuses them all,
  // which stops a video while its frames are still being encoded.
  Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=130", "-c:a", "flac", "-frame_size", "4096", "-bsf:a",
          "noise=amount='if(gte(n,100),1,0)'", Path("damaged.mkv")});
  const std::vector<FailureCase> cases = {
      {{"levels", Path("folder")}, 1, "it is a directory"},
      {{"levels", Path("notes.txt")}, 1, "cannot read audio file"},
      {{"levels", "/dev/zero"}, 1, "cannot read audio file"},
      {{"levels", Path("silent.mp4")}, 1, "it has no audio track"},
      {{"render", Path("damaged.mkv"), "--size", "32x24", "--fps", "5", "-c", "ffv1", "-q", "-o", Path("x.mkv")},
       1,
       "too many damaged packets in a row"},
      {{"levels", "concat:" + reference_ + "|" + reference_}, 1, "No such file"},
      {{"levels", reference_, "-ss", "2"}, 1, "nothing is left after a start at 2.000 s"},
      {{"levels", reference_, "-ss", "0.99"}, 1, "shorter than one block"},
      {{"levels", reference_, "-ss", "abc"}, 2, "--start"},
      {{"levels", reference_, "-ss", "-1"}, 2, "--start"},
      {{"levels", reference_, "-ss", "1:75"}, 2, "--start"},
      {{"levels", reference_, "-ss", "1:2:3:4"}, 2, "--start"},
      {{"levels", reference_, "-ss", "1e3"}, 2, "--start"},
      {{"levels", reference_, "-t", "0"}, 2, "--duration"},
      {{"levels", reference_, "-t", "."}, 2, "--duration"},
      {{"render", reference_, "-o", Path("x.png"), "--at", "0.6", "-t", "0.5"}, 1, "outside the audio"},
  };
  ExpectFailures(cases, dir_);
}

// Audio from a pipe is read as it comes: nothing needs to seek, not even a
// start within it.
TEST_F(InputTest, AudioFromAFifoIsReadAsAStream) {
  const std::string fifo = Path("audio.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes = ReadFile(reference_);
  std::thread writer = FeedFifo(fifo, bytes);
  const json piped = Levels({fifo, "-ss", "0.25"});
  writer.join();
  EXPECT_EQ(LevelDifference(piped, Levels({reference_, "-ss", "0.25"})), 0.0);
}

// How a pipe reaches the tool: its standard input, a FIFO, or a shell's
// process substitution.
enum class Feed { kStdin, kFifo, kShell };

// Runs the tool under a timeout of 60 s (a hang fails with status 124 rather
// than stopping the suite) with `args`, `bytes` fed through `feed`: into
// standard input, into `fifo` from a thread, or by bash, whose words holding
// "<(" stay unquoted and see `file` as $1.
Result RunFed(Feed feed, const std::vector<std::string>& args, const std::string& bytes, const std::string& fifo,
              const std::string& file) {
  if (feed == Feed::kShell) {
    std::string line = "exec timeout 60 \"$0\"";
    for (const std::string& a : args) line += " " + (a.find("<(") != std::string::npos ? a : "'" + a + "'");
    return RunProgram("bash", {"-c", line, VUMARA_TOOL, file});
  }
  std::vector<std::string> full = {"60", VUMARA_TOOL};
  full.insert(full.end(), args.begin(), args.end());
  if (feed == Feed::kStdin) return RunWithInput("timeout", full, bytes);
  std::thread writer = FeedFifo(fifo, bytes);
  const Result r = RunProgram("timeout", full);
  writer.join();
  return r;
}

// Audio piped in, under every name a shell gives a pipe, renders the very
// video and levels that the file itself does: the input is opened and decoded
// once, for the frames and the soundtrack alike, and standard input that
// carries audio is read when no input is named.
TEST_F(InputTest, PipedAudioRendersAsTheFileDoes) {
  const std::vector<std::string> look = {"--size", "32x24", "--fps", "10", "-q", "--set", "LineCount=8"};
  const std::string bytes = ReadFile(reference_);
  struct Case {
    std::string name;
    std::vector<std::string> input;  // the input's words on the command line
    Feed feed;
    std::vector<std::string> encoder = {};
  };
  const std::string fifo = Path("audio.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Case cases[] = {
      {"dash", {"-"}, Feed::kStdin},
      {"pipe0", {"pipe:0"}, Feed::kStdin},
      {"devstdin", {"/dev/stdin"}, Feed::kStdin},
      {"unnamed", {}, Feed::kStdin},
      {"fifo", {fifo}, Feed::kFifo},
      {"fifo-silent", {fifo}, Feed::kFifo, {"--audio-codec", "none"}},
      {"substitution", {"<(cat \"$1\")"}, Feed::kShell},
  };
  const auto run = [&](const Case& c, std::vector<std::string> args) {
    std::vector<std::string> full;
    for (const std::string& a : args) {
      if (a != "INPUT") {
        full.push_back(a);
      } else {
        full.insert(full.end(), c.input.begin(), c.input.end());
      }
    }
    return RunFed(c.feed, full, bytes, fifo, reference_);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> render = {"render", "INPUT", "-o", Path(c.name + ".mp4")};
    render.insert(render.end(), look.begin(), look.end());
    render.insert(render.end(), c.encoder.begin(), c.encoder.end());
    const Result piped = run(c, render);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    render[1] = reference_;
    render[3] = Path(c.name + ".file.mp4");
    ASSERT_EQ(Tool(render).status, 0);
    EXPECT_TRUE(ReadFile(Path(c.name + ".mp4")) == ReadFile(Path(c.name + ".file.mp4")));

    const Result levels = run(c, {"levels", "INPUT", "--format", "json", "--set", "LineCount=32"});
    ASSERT_EQ(levels.status, 0) << levels.err;
    EXPECT_EQ(LevelDifference(json::parse(levels.out), Levels({reference_})), 0.0);
  }
}

// An overlay piped in, under every name a shell gives a pipe, renders the
// very video (frames and soundtrack) that the file itself does: one demuxer
// reads the input once for the footage and its audio, also when the input
// names standard input as well (with another input named, the footage alone
// comes from the pipe); with --start and --at the footage keeps time with the
// audio, both decoded from the start and dropped.
TEST_F(InputTest, PipedOverlayRendersAsTheFileDoes) {
  const std::string clip = Path("clip.mkv");  // a moving picture with a tone, in a container a pipe can carry
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=10:d=2", "-f", "lavfi", "-i", "sine=f=1000:d=2", "-c:v", "ffv1",
          "-c:a", "pcm_s16le", "-shortest", clip});
  const std::string bytes = ReadFile(clip);
  const std::string fifo = Path("clip.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> look = {"-q", "--fps", "10", "--set", "LineCount=8", "--overlay-size", "32x24"};
  struct Case {
    std::string name;
    std::vector<std::string> words;  // the pipe's names, where the file goes for the reference
    Feed feed;
    std::string output = ".mp4";
  };
  const Case cases[] = {
      {"dash", {"--overlay", "-"}, Feed::kStdin},
      {"pipe0", {"--overlay", "pipe:0"}, Feed::kStdin},
      {"fifo", {"--overlay", fifo}, Feed::kFifo},
      {"substitution", {"--overlay", "<(cat \"$1\")"}, Feed::kShell},
      {"input-and-overlay", {"-", "--overlay", "pipe:0"}, Feed::kStdin},
      {"audio-named", {reference_, "--overlay", "-"}, Feed::kStdin},  // the footage alone from the pipe
      {"start", {"--overlay", "-", "-ss", "0.7", "-t", "1"}, Feed::kStdin},
      {"still", {"--overlay", fifo, "--at", "1.3"}, Feed::kFifo, ".png"},
      {"still-start", {"--overlay", "-", "-ss", "0.5", "--at", "0.9"}, Feed::kStdin, ".png"},
  };
  const std::set<std::string> pipes = {"-", "pipe:0", fifo, "<(cat \"$1\")"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> piped = {"render", "-o", Path(c.name + c.output)};
    std::vector<std::string> filed = {"render", "-o", Path(c.name + ".file" + c.output)};
    for (const std::string& word : c.words) {
      piped.push_back(word);
      filed.push_back(pipes.count(word) != 0 ? clip : word);
    }
    piped.insert(piped.end(), look.begin(), look.end());
    filed.insert(filed.end(), look.begin(), look.end());
    const Result r = RunFed(c.feed, piped, bytes, fifo, clip);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Result f = Tool(filed);
    ASSERT_EQ(f.status, 0) << f.err;
    const std::string made = ReadFile(Path(c.name + c.output));
    EXPECT_GT(made.size(), 1000u);
    EXPECT_TRUE(made == ReadFile(Path(c.name + ".file" + c.output)));
  }
  // An MP4 with its index at its end cannot come through a pipe (nor can
  // ffmpeg read one so, once it is larger than the reader's buffer): one
  // line says what to do, for the footage and the audio alike, and no output
  // is left.
  const std::string indexed = Path("indexed.mp4");
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=4", "-f", "lavfi", "-i", "sine=d=4", "-c:v", "libx264",
          "-c:a", "aac", indexed});
  ASSERT_GT(fs::file_size(indexed), 128u << 10);
  const std::vector<std::vector<std::string>> refused = {{"render", "--overlay", "-", "-o", Path("x.mp4")},
                                                         {"render", reference_, "--overlay", "-", "-o", Path("x.mp4")},
                                                         {"levels", "-"}};
  for (const std::vector<std::string>& args : refused) {
    SCOPED_TRACE(args[1]);
    const Result r = RunWithInput(VUMARA_TOOL, args, ReadFile(indexed));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("-movflags +faststart"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(Path("x.mp4")));
  }
}

// --channels left and right feed the control that channel alone: the levels
// of a stereo file's left (right) channel are those of a mono file of it,
// while a video's soundtrack keeps both channels.
TEST_F(InputTest, ChannelsLeftAndRightFeedTheControlOneChannel) {
  const std::string stereo = Path("stereo.wav");
  Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=1", "-f", "lavfi", "-i", "sine=frequency=6000:duration=1",
          "-filter_complex", "[0:a][1:a]amerge=inputs=2", "-c:a", "pcm_s16le", stereo});
  Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=1", "-c:a", "pcm_s16le", Path("left.wav")});
  Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=6000:duration=1", "-c:a", "pcm_s16le", Path("right.wav")});
  const json left = Levels({stereo, "--channels", "left"});
  const json right = Levels({stereo, "--channels", "right"});
  EXPECT_EQ(LevelDifference(left, Levels({Path("left.wav")})), 0.0);
  EXPECT_EQ(LevelDifference(right, Levels({Path("right.wav")})), 0.0);
  EXPECT_EQ(LevelDifference(Levels({stereo, "--channels", "mix"}), Levels({stereo})), 0.0);
  EXPECT_GT(LevelDifference(left, right), 10.0) << "the two tones light different lines";

  const Result r = Tool({"render", stereo, "--channels", "left", "-o", Path("left.mkv"), "--size", "32x24", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Result probe = RunProgram("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "stream=channels",
                                              "-of", "csv=p=0", Path("left.mkv")});
  EXPECT_EQ(probe.out, "2\n");
  ExpectFailures({{{"levels", stereo, "--channels", "both"}, 2, "--channels"}}, dir_);
}

// --channels split and mirror draw a control per channel into one frame: each
// half is exactly the frame of its channel alone at half the width, the left
// one flipped for mirror; a tone in the left channel alone leaves the right
// half unlit.
TEST_F(InputTest, ChannelsSplitAndMirrorLayAControlPerChannel) {
  const std::string tones = Path("tones.wav");
  const std::string left_only = Path("left_only.wav");
  Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=1", "-f", "lavfi", "-i", "sine=frequency=6000:duration=1",
          "-filter_complex", "[0:a][1:a]amerge=inputs=2", "-c:a", "pcm_s16le", tones});
  Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=1", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono",
          "-filter_complex", "[0:a][1:a]amerge=inputs=2", "-t", "1", "-c:a", "pcm_s16le", left_only});
  const auto name_of = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  const auto still = [&](const std::string& input, const std::string& channels, const std::string& size) {
    const std::string out = Path(name_of(input) + "." + channels + "." + size + ".png");
    const Result r = Tool({"render", input, "--channels", channels, "--at", "0.5", "--size", size, "-o", out, "-y"});
    EXPECT_EQ(r.status, 0) << r.err;
    return LoadPng(out);
  };
  // The columns [x0, x0 + width) of `p`, flipped when asked.
  const auto half = [](const Picture& p, int32_t x0, int32_t width, bool flip) {
    Picture h{{}, width, p.height};
    for (int32_t y = 0; y < p.height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        h.pixels.push_back(p.pixels[static_cast<size_t>(y * p.width + x0 + (flip ? width - 1 - x : x))]);
      }
    }
    return h;
  };
  const struct {
    std::string input;
    std::string channels;
    bool flip;
  } cases[] = {{tones, "split", false}, {tones, "mirror", true}, {left_only, "split", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(name_of(c.input) + " " + c.channels);
    const Picture both = still(c.input, c.channels, "1280x240");
    ASSERT_EQ(both.width, 1280);
    ASSERT_EQ(both.height, 240);
    const Picture left = still(c.input, "left", "640x240");
    const Picture right = still(c.input, "right", "640x240");
    EXPECT_TRUE(half(both, 0, 640, c.flip).pixels == left.pixels);
    EXPECT_TRUE(half(both, 640, 640, false).pixels == right.pixels);
    EXPECT_FALSE(left.pixels == right.pixels) << "the channels light different lines";
  }
  // A tone in the left channel alone: the right half is one unlit frame
  // whatever the audio.
  Ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "1", "-c:a", "pcm_s16le", Path("silence.wav")});
  EXPECT_TRUE(half(still(left_only, "split", "1280x240"), 640, 640, false).pixels ==
              still(Path("silence.wav"), "right", "640x240").pixels);

  // A video holds the whole frame, and its soundtrack both channels.
  const Result r = Tool({"render", tones, "--channels", "mirror", "-o", Path("mirror.mkv"), "--size", "64x24", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Result probe = RunProgram("ffprobe", {"-v", "error", "-show_entries", "stream=width,height,channels", "-of",
                                              "csv=p=0", Path("mirror.mkv")});
  EXPECT_EQ(probe.out, "64,24\n2\n");
  ExpectFailures({{{"levels", tones, "--channels", "mirror"}, 2, "--channels"},
                  {{"live", "--channels", "stereo"}, 2, "--channels"}},
                 dir_);
}

// levels --channels split gives each channel's lines, those of --channels
// left and right exactly: per channel in each JSON block, and as rows with a
// channel column in CSV.
TEST_F(InputTest, LevelsSplitGivesEachChannelsLines) {
  const std::string tones = Path("tones.wav");
  Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=1", "-f", "lavfi", "-i", "sine=frequency=6000:duration=1",
          "-filter_complex", "[0:a][1:a]amerge=inputs=2", "-c:a", "pcm_s16le", tones});
  const json split = Levels({tones, "--channels", "split"});
  const json left = Levels({tones, "--channels", "left"});
  const json right = Levels({tones, "--channels", "right"});
  EXPECT_EQ(split["by_channel"], json({"left", "right"}));
  EXPECT_FALSE(left.contains("by_channel"));
  ASSERT_EQ(split["blocks"].size(), left["blocks"].size());
  for (size_t k = 0; k < split["blocks"].size(); ++k) {
    const json& block = split["blocks"][k];
    ASSERT_EQ(block["by_channel"].size(), 2u);
    EXPECT_EQ(block["by_channel"][0]["channel"], "left");
    EXPECT_EQ(block["by_channel"][0]["levels"], left["blocks"][k]["levels"]);
    EXPECT_EQ(block["by_channel"][0]["ticks"], left["blocks"][k]["ticks"]);
    EXPECT_EQ(block["by_channel"][1]["channel"], "right");
    EXPECT_EQ(block["by_channel"][1]["levels"], right["blocks"][k]["levels"]);
    EXPECT_FALSE(block.contains("levels"));
  }
  EXPECT_GT(LevelDifference(left, right), 10.0) << "the two tones light different lines";

  // CSV: a channel column after the time; each channel's rows are the rows
  // of that channel alone with the column added.
  const std::vector<std::string> csv = {"levels", tones, "--set", "LineCount=8", "--channels"};
  const auto run = [&](const std::string& channels) {
    std::vector<std::string> args = csv;
    args.push_back(channels);
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows;
    std::istringstream in(r.out);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
  };
  const std::vector<std::string> both = run("split");
  const std::vector<std::string> alone[] = {run("left"), run("right")};
  ASSERT_FALSE(both.empty());
  EXPECT_EQ(both[0], "block,time,channel,line,level,tick,start,end,low_hz,centre_hz,high_hz,low_edge_hz,high_edge_hz");
  ASSERT_EQ(both.size(), 2 * alone[0].size() - 1);
  for (size_t row = 1; row < both.size(); ++row) {
    // Rows come block by block, the left channel's 8 lines then the right's.
    const size_t block = (row - 1) / 16;
    const size_t side = (row - 1) / 8 % 2;
    std::string expected = alone[side][1 + block * 8 + (row - 1) % 8];
    const size_t second_comma = expected.find(',', expected.find(',') + 1);
    expected.insert(second_comma + 1, side == 0 ? "left," : "right,");
    ASSERT_EQ(both[row], expected) << "row " << row;
  }
}

// With no input named and no audio on standard input the demo is drawn, said
// on standard error; --demo asks for it without a word, and refuses an input
// named beside it.
TEST_F(InputTest, TheDemoIsSaidUnlessAskedFor) {
  const std::string note = "vumara: no input named: drawing the built-in demo";
  struct Case {
    std::vector<std::string> args;  // after the command's own
    bool noted;
  };
  const Case cases[] = {{{}, true}, {{"--demo"}, false}};
  for (const std::string command : {"render", "levels"}) {
    std::string first;
    for (const Case& c : cases) {
      SCOPED_TRACE(command + (c.noted ? " unnamed" : " --demo"));
      const std::string png = Path(command + (c.noted ? "-unnamed.png" : "-demo.png"));
      std::vector<std::string> args = {command, "--set", "LineCount=8", "-t", "1"};
      if (command == "render") args.insert(args.end(), {"-o", png, "--at", "0.5", "--size", "32x24"});
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Result r = Tool(args);  // standard input: /dev/null
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.rfind(note, 0) == 0, c.noted) << r.err;
      const std::string drawn = command == "render" ? ReadFile(png) : r.out;
      ASSERT_FALSE(drawn.empty());
      if (first.empty()) first = drawn;
      EXPECT_TRUE(drawn == first) << "the same demo either way";
    }
  }
  ExpectFailures({{{"render", "--demo", reference_, "-o", Path("x.png"), "--at", "0"}, 2, "--demo draws the built-in"},
                  {{"levels", reference_, "--demo"}, 2, "takes no input"}},
                 dir_);
}

// Samples that a float file may hold but no encoder takes (NaN, infinities,
// values far beyond full scale) reach the soundtrack as they reach the
// frames: NaN as silence, the rest clipped at full scale. A source at 1 Hz
// (the soundtrack resampled to 48 kHz) is converted a little at a time.
TEST_F(InputTest, HostileSamplesAndRatesMakeASoundtrackInBoundedMemory) {
  const auto write_float_wav = [](const std::string& path, int32_t rate, const std::vector<float>& samples) {
    std::string wav = "RIFF";
    const auto put = [&](uint32_t value, int n) {
      for (int i = 0; i < n; ++i) wav.push_back(static_cast<char>(value >> (8 * i)));
    };
    const auto bytes = static_cast<uint32_t>(samples.size() * 4);
    put(36 + bytes, 4);
    wav += "WAVEfmt ";
    for (const uint32_t v : {16u, 3u | 1u << 16}) put(v, 4);  // size; IEEE float, mono
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate) * 4, 4);
    put(4 | 32 << 16, 4);  // block align 4, 32 bits
    wav += "data";
    put(bytes, 4);
    wav.append(reinterpret_cast<const char*>(samples.data()), bytes);
    std::ofstream(path, std::ios::binary) << wav;
  };
  std::vector<float> hostile(44100);
  for (size_t i = 0; i < hostile.size(); ++i) {
    const float kinds[] = {NAN, INFINITY, -INFINITY, 1e30f, 0.5f * std::sin(static_cast<float>(i) * 0.1f)};
    hostile[i] = kinds[i % 5];
  }
  write_float_wav(Path("hostile.wav"), 44100, hostile);
  std::vector<float> slow(1200);
  for (size_t i = 0; i < slow.size(); ++i) slow[i] = i % 2 == 0 ? 0.5f : -0.5f;
  write_float_wav(Path("slow.wav"), 1, slow);

  // Two and a half minutes of six channels drawn at a frame every 10 s: the
  // frames race through the audio far ahead of the soundtrack's encoder,
  // which must not leave the samples between them to pile up.
  Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=150", "-ac", "6", "-c:a", "pcm_s16le", Path("long.wav")});

  // Memory is compared with a run of a second of audio at the same
  // settings; a sanitized build's quarantine of freed memory, which would
  // hide the difference, is kept small.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string kept = sanitizer != nullptr ? sanitizer : "";
  setenv("ASAN_OPTIONS", (kept + (kept.empty() ? "" : ":") + "quarantine_size_mb=8").c_str(), 1);
  const std::vector<std::string> slow_options = {"--audio-codec", "opus", "--block", "16", "--fps", "1/20"};
  enum Memory { kAny, kBaseline, kBounded };
  struct Case {
    std::string input;
    std::string output;
    std::vector<std::string> options;
    std::string audio;  // ffprobe's codec_name,sample_rate
    Memory memory = kAny;
  };
  const Case cases[] = {
      {reference_, Path("reference.mkv"), slow_options, "opus,48000", kBaseline},
      {Path("hostile.wav"), Path("hostile.mp4"), {}, "aac,44100"},
      {Path("hostile.wav"), Path("hostile.webm"), {}, "opus,48000"},
      // Converting the 20 minutes at 1 Hz in one piece took 145 MB more.
      {Path("slow.wav"), Path("slow.mkv"), slow_options, "opus,48000", kBounded},
      {reference_, Path("second.mkv"), {"--fps", "1/10"}, "aac,44100", kBaseline},
      // Keeping the samples between frames and soundtrack took 190 MB more.
      {Path("long.wav"), Path("long.mkv"), {"--fps", "1/10"}, "aac,44100", kBounded},
  };
  long baseline_kb = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = {"render", c.input, "-o",    c.output,     "--size",
                                     "32x24",  "-q",    "--set", "LineCount=8"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.err.find("0x"), std::string::npos) << "no pointer in a message";
    if (c.memory == kBaseline) baseline_kb = r.max_rss_kb;
    // The thread sanitizer's shadow of freed memory is not given back.
    if (c.memory == kBounded && !kThreadSanitizer) {
      EXPECT_LT(r.max_rss_kb, baseline_kb + 80 * 1024);
    }
    const Result probe = RunProgram("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                                                "stream=codec_name,sample_rate", "-of", "csv=p=0", c.output});
    EXPECT_EQ(probe.out, c.audio + "\n");
  }
  if (sanitizer != nullptr) {
    setenv("ASAN_OPTIONS", kept.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
}

// A record file is read up to one byte past a record's size, whatever it
// is, and anything else than a record is refused in one line, on every
// command that reads one.
TEST_F(InputTest, RecordFilesOfEveryKindAreBoundedAndRefusedInOneLine) {
  ASSERT_EQ(Tool({"record", "--set", "LineCount=20", "-o", Path("look.rec")}).status, 0);
  const std::string record = ReadFile(Path("look.rec"));
  std::ofstream(Path("long.rec"), std::ios::binary) << record << '\0';
  fs::create_directory(Path("folder"));
  const std::string endless = Path("endless.fifo");
  const std::string good = Path("good.fifo");
  ASSERT_EQ(mkfifo(endless.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(good.c_str(), 0600), 0);

  struct Case {
    std::string path;
    std::string message;  // empty: the record is read
    std::string fifo_content = {};
  };
  const Case cases[] = {
      {Path("folder"), "it is a directory"},
      {"/dev/zero", kLongerThanARecord},
      {"/dev/urandom", kLongerThanARecord},
      {Path("long.rec"), kLongerThanARecord},
      {endless, kLongerThanARecord, std::string(1 << 20, 'x')},
      {good, "", record},
      {Path("look.rec"), ""},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& head : std::vector<std::vector<std::string>>{
             {"record", "--dump"},
             {"levels", reference_, "--props"},
             {"render", reference_, "-o", Path("x.png"), "-y", "--at", "0.2", "--props"},
             {"record", "-o", Path("y.rec"), "-y", "--props"}}) {
      std::vector<std::string> args = head;
      args.push_back(c.path);
      SCOPED_TRACE(head[0] + " " + head[1] + " " + c.path);
      std::thread writer;
      if (!c.fifo_content.empty()) writer = FeedFifo(c.path, c.fifo_content);
      const Result r = Tool(args);
      if (writer.joinable()) writer.join();
      if (c.message.empty()) {
        EXPECT_EQ(r.status, 0) << r.err;
        if (head[0] == "record" && head[1] == "--dump") {
          EXPECT_NE(r.out.find("LineCount=20\n"), std::string::npos);
        }
        continue;
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.rfind("vumara: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

}  // namespace
}  // namespace vumara::tool_test
