// The tool's command line as a user meets it: usage errors and their exit
// status, the spellings it accepts, what it says about itself, output that
// could not be written, the warnings for settings that show nothing (and
// that they leave the picture as the control draws it), and progress.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "apps/vumara/palette.h"
#include "apps/vumara/progress.h"
#include "control/persistence.h"
#include "control/property_table.h"
#include "gtest/gtest.h"
#include "platform/portable/raster.h"
#include "tests/apps/tool_runner.h"

namespace {

namespace fs = std::filesystem;

using vumara::tool_test::Joined;
using vumara::tool_test::LoadPng;
using vumara::tool_test::Picture;
using vumara::tool_test::ReadFile;
using vumara::tool_test::Result;

Result Tool(const std::vector<std::string>& args, const std::string& stdoutPath = "") {
  return vumara::tool_test::RunProgram(VUMARA_TOOL, args, stdoutPath);
}

// A second of a 1 kHz sine at half of full scale, 44.1 kHz mono, 16-bit.
void WriteTone(const std::string& path) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<short> samples(44100);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<short>(16383 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100));
  }
  sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vumara-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    tone_ = Path("tone.wav");
    WriteTone(tone_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::vector<std::string> Still(std::vector<std::string> extra, const std::string& png = "still.png") const {
    // -y: the cases write the same picture again.
    std::vector<std::string> args = {"render", tone_, "-o", Path(png), "--at", "0.5", "-y"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  fs::path dir_;
  std::string tone_;
};

// Every usage error exits with 2 and one line naming the cause, before any
// work: no output file appears.
TEST_F(CliTest, UsageErrorsExitWithTwoAndOneLine) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"rendr"}, "unknown command \"rendr\" (did you mean render?)"},
      {{"help", "levles"}, "no command \"levles\" (did you mean levels?)"},
      {{"render", "-o", "x.png", "--at", "0", "--colour", "red"}, "--colour"},
      {Still({"--set", "LineCont=40"}), "unknown property \"LineCont\" (did you mean LineCount?)"},
      {Still({"--set", "LineType=ltPolygn"}), "(did you mean ltPolygon?)"},
      {Still({"--set", "LineCount=4294967296"}), "LineCount=4294967296 is too large"},
      {Still({"--set", "BorderWidth=-3000000000"}), "BorderWidth=-3000000000 is too small"},
      {Still({"--set", "BackColor=0x1FFFFFFFF"}), "BackColor takes a colour"},
      {Still({"--set", "XPos=99999999999"}), "XPos=99999999999 is too large"},
      {Still({"--set", "AutoRepaint=2"}), "AutoRepaint takes true or false"},
      {Still({"--set", "ShowTicks=maybe"}), "ShowTicks takes true or false"},
      {Still({"--fps", "1000.5"}), "at most 1000"},
      {Still({"--fps", "-12.5"}), "--fps takes"},
      {Still({"--block", "2000000"}), "--block takes 1 to 1048576 samples"},
      {Still({"--look", "nosuch"}), "no look called \"nosuch\""},
      {Still({"--look", "classic", "--props", "r.vumara"}), "give --look or --props, not both"},
      {{"levels", "--block", "0"}, "--block takes"},
      {{"levels", "--set", "linecount=x"}, "LineCount takes a whole number"},
      {{"record", "--dump", "r.vumara", "--look", "meter"}, "--dump prints a record as it is"},
      {{"record", "--set", "LineCount=40"}, "record takes -o FILE"},
      // Times: one syntax for --start, --duration and --at, finite and
      // within reach of a sample count.
      {{"render", tone_, "-o", Path("still.png"), "--at", "inf"}, "--at: takes seconds"},
      {{"render", tone_, "-o", Path("still.png"), "--at", "nan"}, "--at: takes seconds"},
      {{"render", tone_, "-o", Path("still.png"), "--at", "1e300"}, "--at: takes seconds"},
      {{"render", tone_, "-o", Path("still.png"), "--at", "1e18"}, "--at: takes seconds"},
      {{"render", tone_, "-o", Path("still.png"), "--at", "-1"}, "--at: takes seconds"},
      {{"render", tone_, "-o", Path("still.png"), "--at", "1000000001"}, "--at: takes a time of at most 1000000000 s"},
      {Still({"-ss", "999999999999999"}), "--start: takes a time of at most 1000000000 s"},
      {Still({"-t", "277778:00:00"}), "--duration: takes a time of at most"},
      {Still({"-t", "inf"}), "--duration: takes seconds"},
      // A mistyped option is named, with the option meant.
      {{"render", tone_, "--fsp", "30", "-o", Path("still.png")},
       "unknown option \"--fsp\" for render (did you mean --fps?)"},
      {{"render", "--hlep"}, "unknown option \"--hlep\" for render (did you mean --help?)"},
      {{"levels", "--formt", "json"}, "(did you mean --format?)"},
      {{"--verison"}, "unknown option \"--verison\" (did you mean --version?)"},
      // live takes no file and no part of one.
      {{"live", "-ss", "5"}, "unknown option \"--start\" for live"},
      {{"live", "--duration", "5"}, "unknown option \"--duration\" for live"},
      {{"live", "tone.wav"}, "live listens to an input and takes no audio file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const Result r = Tool(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("vumara: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(Path("still.png")));
  }
}

// Text from outside (the command line, a file's name) is echoed escaped: it
// can neither drive the terminal (ESC ... BEL sets its title) nor break a
// message over two lines.
TEST_F(CliTest, EchoedTextIsEscaped) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {Still({"--set", "Li\x1b]0;owned\x07ne=3"}), 2, "unknown property \"Li\\x1b]0;owned\\x07ne\""},
      {Still({"--set", "Line\nCount=3"}), 2, "unknown property \"Line\\nCount\""},
      {Still({"--set", "LineType=lt\r\x9b" "2J"}), 2, "lt\\r\\x9b2J"},
      {Still({"--set", "LineType=lt\xc2\x9b" "2J"}), 2, "lt\\u009b2J"},
      {Still({"--props", Path("no\x1b[2Jrecord")}), 1, "no\\x1b[2Jrecord"},
      {{"levels", "-o", Path("no\ndir/levels.csv")}, 1, "no\\ndir"},
      {{"rend\x1b[31mer"}, 2, "unknown command \"rend\\x1b[31mer\""},
      {{"render", "--\x07"}, 2, "unknown option \"--\\x07\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const Result r = Tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.back(), '\n');
    for (size_t i = 0; i + 1 < r.err.size(); ++i) {
      const unsigned char ch = static_cast<unsigned char>(r.err[i]);
      EXPECT_TRUE(ch >= 0x20 && ch != 0x7f) << "byte " << static_cast<int>(ch) << " at " << i << " of " << r.err;
    }
  }
  // Names in UTF-8 are shown as they are.
  const Result accented = Tool(Still({"--props", Path("réglages")}));
  EXPECT_NE(accented.err.find("réglages"), std::string::npos) << accented.err;
}

// Spellings that mean the same give the same record: names and enumerators
// in any case, the boolean words, VARIANT_TRUE as -1, colours both ways.
TEST_F(CliTest, AcceptedSpellingsGiveTheSameRecord) {
  const struct {
    std::vector<std::string> spellings;
  } groups[] = {
      {{"AutoRepaint=true", "autorepaint=TRUE", "AutoRepaint=yes", "AUTOREPAINT=On", "AutoRepaint=-1"}},
      {{"AutoRepaint=false", "AutoRepaint=no", "AutoRepaint=off", "AutoRepaint=0", "autorepaint=False"}},
      {{"ShowTicks=1"}},
      {{"LineType=ltPolygon", "linetype=LTPOLYGON", "LineType=6"}},
      {{"BackColor=#FF8000", "backcolor=#ff8000", "BackColor=0x000080FF", "BackColor=0X000080ff"}},
      {{"LineCount=48", "LineCount=+48", "LineCount=0x30"}},
  };
  std::vector<std::string> records;
  for (const auto& group : groups) {
    std::string first;
    for (const std::string& spelling : group.spellings) {
      SCOPED_TRACE(spelling);
      const Result r = Tool({"record", "--set", spelling, "-o", Path("r.vumara"), "-y"});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string record = ReadFile(Path("r.vumara"));
      ASSERT_EQ(record.size(), vumara::persist::kRecordSize);
      if (first.empty()) first = record;
      EXPECT_EQ(record, first);
    }
    records.push_back(first);
  }
  // The words store VARIANT_TRUE, as a host's True does; 1 stays 1, as a
  // host that writes 1 would have it (the record's 16-bit value at 132).
  EXPECT_EQ(records[0].substr(132, 4), std::string("\x0B\x00\xFF\xFF", 4));
  EXPECT_EQ(records[1].substr(132, 4), std::string("\x0B\x00\x00\x00", 4));
  EXPECT_EQ(records[2].substr(136, 4), std::string("\x0B\x00\x01\x00", 4));

  for (const char* fps : {"30", "30.0", "12.5", "119.88", "29.97", "30000/1001", "0.5", "1000"}) {
    SCOPED_TRACE(fps);
    EXPECT_EQ(Tool(Still({"--fps", fps})).status, 0);
  }
}

// A decimal frame rate is the rate: a second of audio at 12.5 frames a
// second is 13 frames (0, 0.08, ... 0.96 s).
TEST_F(CliTest, DecimalFrameRateGivesItsFrames) {
  const Result r = Tool({"render", tone_, "-o", Path("seq") + "/", "--fps", "12.5", "--size", "32x24", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("seq")), fs::directory_iterator()), 13);
}

TEST_F(CliTest, SaysWhatItIsAndWhatItHas) {
  const Result version = Tool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("vumara 2.0.0\n", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("vumara2.dll 2.0.0.0"), std::string::npos);
  EXPECT_NE(version.out.find("CLI11 "), std::string::npos);
  // Video is encoded in process; there is no program to name.
  EXPECT_NE(version.out.find("video: encoded in process"), std::string::npos) << version.out;
  EXPECT_EQ(version.out.find("ffmpeg program"), std::string::npos) << version.out;
  EXPECT_EQ(version.out.find("--ffmpeg"), std::string::npos) << version.out;

  // vumara help is vumara's own help: the commands.
  const Result commands = Tool({"help"});
  EXPECT_EQ(commands.status, 0);
  EXPECT_EQ(commands.out, Tool({"--help"}).out);
  for (const char* command : {"render", "levels", "record", "play", "live", "devices", "properties"}) {
    EXPECT_NE(commands.out.find("\n  " + std::string(command) + " "), std::string::npos) << commands.out;
  }

  // live's help offers only what live takes: no file, no part of one, no
  // seek keys; play's has them all.
  const Result live = Tool({"live", "--help"});
  const Result play = Tool({"play", "--help"});
  ASSERT_EQ(live.status, 0);
  ASSERT_EQ(play.status, 0);
  for (const char* word : {"audio", "--start", "--duration", "seek"}) {
    EXPECT_EQ(live.out.find(word), std::string::npos) << word << " in " << live.out;
    EXPECT_NE(play.out.find(word), std::string::npos) << word << " in " << play.out;
  }

  // Every property of the control's table, with its default and values.
  const Result properties = Tool({"properties"});
  EXPECT_EQ(properties.status, 0);
  for (const vumara::PropertyRow& row : vumara::kProperties) {
    EXPECT_NE(properties.out.find("\n" + std::string(row.name) + " "), std::string::npos) << row.name;
  }
  EXPECT_NE(properties.out.find("3 .. 16384"), std::string::npos);
  EXPECT_NE(properties.out.find("ltPolySpline=5"), std::string::npos);

  // Help states ranges and defaults, once, and has no flag artefacts.
  const Result help = Tool({"help", "render"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, Tool({"render", "--help"}).out);
  EXPECT_NE(help.out.find("1 .. 1048576"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("at most 1000"), std::string::npos);
  EXPECT_NE(help.out.find("--quiet"), std::string::npos);
  EXPECT_EQ(help.out.find("{false}"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("BackLineHighColor"), std::string::npos);

  // --help-all (what the man page is made from) holds every command's
  // options, each command's own help among them.
  const Result all = Tool({"--help-all"});
  EXPECT_EQ(all.status, 0);
  for (const auto& [command, option] : std::vector<std::pair<std::string, std::string>>{
           {"render", "--auto-gain"},   {"render", "--hex-colours"},   {"levels", "--uncovered"},
           {"levels", "--gain"},        {"record", "--text"},          {"play", "--levels-out"},
           {"live", "--levels-format"}, {"live", "--levels-delimiter"}, {"play", "--levels-range"}}) {
    SCOPED_TRACE(command + " " + option);
    EXPECT_NE(Tool({"help", command}).out.find(option), std::string::npos);
    EXPECT_NE(all.out.find(option), std::string::npos);
  }
}

// Exit status 0 means every byte reached standard output.
TEST_F(CliTest, OutputThatCannotBeWrittenFails) {
  ASSERT_EQ(Tool({"record", "-o", Path("r.vumara")}).status, 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"--version"}, {"properties"}, {"help", "levels"}, {"record", "--dump", Path("r.vumara")}}) {
    SCOPED_TRACE(Joined(args));
    const Result r = Tool(args, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("vumara: cannot write to standard output"), std::string::npos) << r.err;
  }
}

// Settings that will show nothing are said on standard error, and the
// picture is still the one the control draws: nothing is adjusted for them.
TEST_F(CliTest, WarnsAboutSettingsThatShowNothingAndDrawsThemAsTheyAre) {
  const struct {
    std::vector<std::string> settings;
    std::string warning;
  } cases[] = {
      // 16 is no line type, and never will be: a line type has three bits of
      // the line-type key.
      {{"--set", "LineType=16"}, "LineType=16 is none of LineType's names"},
      {{"--set", "BorderStyle=9", "--set", "LineType=16"}, "BorderStyle=9 is none of BorderStyle's names"},
      {{"--size", "64x48", "--set", "LineCount=200"}, "LineCount=200 with LineInterval=1 leaves the lines no width"},
      {{"--size", "64x48", "--set", "SpotHeight=60"}, "SpotHeight=60 with SpotInterval=1 fits no spot row"},
      {{"--size", "64x48", "--set", "BorderWidth=30"}, "BorderWidth=30 leaves no room for lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.settings));
    std::vector<std::string> settings = c.settings;
    settings.insert(settings.end(), {"--look", "control", "--set", "BackColor=#203040"});
    const Result r = Tool(Still(settings));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("vumara: warning: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    // No lines, no spots: the whole picture is the background (and, where
    // the border style names one, nothing else either).
    const Picture p = LoadPng(Path("still.png"));
    ASSERT_FALSE(p.pixels.empty());
    const size_t background = std::count(p.pixels.begin(), p.pixels.end(), 0x203040u);
    EXPECT_EQ(background, p.pixels.size());
  }

  // AutoSize says the size it chose, and the picture has that size.
  const Result snapped = Tool(Still({"--size", "101x57", "--set", "AutoSize=on", "--set", "LineCount=10"}));
  ASSERT_EQ(snapped.status, 0) << snapped.err;
  const size_t at = snapped.err.find("AutoSize makes the picture ");
  ASSERT_NE(at, std::string::npos) << snapped.err;
  int width = 0;
  int height = 0;
  ASSERT_EQ(
      std::sscanf(snapped.err.c_str() + at, "AutoSize makes the picture %dx%d instead of 101x57", &width, &height), 2)
      << snapped.err;
  const Picture p = LoadPng(Path("still.png"));
  EXPECT_EQ(p.width, width);
  EXPECT_EQ(p.height, height);

  // A block too short to analyse, and a property a record cannot keep.
  const Result shortBlock = Tool(Still({"--block", "3"}));
  EXPECT_EQ(shortBlock.status, 0);
  EXPECT_NE(shortBlock.err.find("--block 3 is shorter than 4 samples"), std::string::npos) << shortBlock.err;
  const Result record = Tool({"record", "--set", "HighPoint=90", "-o", Path("r.vumara")});
  EXPECT_EQ(record.status, 0);
  EXPECT_NE(record.err.find("vumara: warning: a record has no place for HighPoint"), std::string::npos) << record.err;

  // The control's defaults and the looks warn about nothing.
  for (const std::vector<std::string>& quiet :
       std::vector<std::vector<std::string>>{{}, {"--look", "classic"}, {"--look", "MIRROR"}, {"--look", "neon"}}) {
    SCOPED_TRACE(Joined(quiet));
    const Result r = Tool(Still(quiet));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

// A look is its record: --look NAME draws what --props with its file draws,
// at the record's size.
TEST_F(CliTest, LookIsItsRecord) {
  ASSERT_EQ(Tool(Still({"--look", "meter"}, "look.png")).status, 0);
  ASSERT_EQ(Tool(Still({"--props", std::string(VUMARA_LOOKS) + "/meter.vumara"}, "props.png")).status, 0);
  const Picture look = LoadPng(Path("look.png"));
  EXPECT_EQ(look.width, 640);
  EXPECT_EQ(look.height, 360);
  EXPECT_EQ(look.pixels, LoadPng(Path("props.png")).pixels);
}

// Off a terminal only the final line; with --progress the live line too;
// with --quiet nothing.
TEST_F(CliTest, ProgressOnStandardError) {
  // -y: each run writes the same sequence again.
  const std::vector<std::string> render = {"render", tone_, "-o", Path("seq") + "/", "--size",      "32x24",
                                           "--fps",  "10",  "-y", "--set",           "LineCount=10"};
  const Result plain = Tool(render);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err.rfind("vumara: 10 frames, 0:01.00 of audio in ", 0), 0u) << plain.err;
  EXPECT_EQ(std::count(plain.err.begin(), plain.err.end(), '\n'), 1);
  EXPECT_EQ(plain.err.find('\r'), std::string::npos);

  std::vector<std::string> forced = render;
  forced.push_back("--progress");
  const Result live = Tool(forced);
  EXPECT_NE(live.err.find("\rtime=0:01.00/0:01.00 speed="), std::string::npos) << live.err;

  for (const char* quiet : {"-q", "--quiet", "--no-progress"}) {
    std::vector<std::string> args = render;
    args.push_back(quiet);
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << quiet;
  }
}

// The live line fits the terminal: fields are given up, the least useful
// first, and the line never reaches the last column.
TEST(ProgressLineTest, FitsTheTerminal) {
  const vumara::app::ProgressFigures f{12.5, 50.0, 200.0, 1500};
  const std::string wide = vumara::app::ProgressLine(f, 200, false);
  EXPECT_EQ(wide, "time=0:50.00/3:20.00 speed=4x eta=0:00:37 elapsed=0:00:12 frame=1500");
  for (size_t width : {80u, 60u, 40u, 30u, 20u, 10u}) {
    SCOPED_TRACE(width);
    const std::string line = vumara::app::ProgressLine(f, width, false);
    EXPECT_LT(line.size(), width);
    EXPECT_EQ(line.rfind("time=", 0), 0u);
  }
  EXPECT_EQ(vumara::app::ProgressLine(f, 40, false), "time=0:50.00/3:20.00 eta=0:00:37");
  // The summary gives up words, never a number's digits.
  EXPECT_EQ(vumara::app::ProgressLine(f, 80, true), "vumara: 1500 frames, 3:20.00 of audio in 12.5 s (4x)");
  EXPECT_EQ(vumara::app::ProgressLine(f, 40, true), "vumara: 1500 frames in 12.5 s (4x)");
  EXPECT_EQ(vumara::app::ProgressLine(f, 30, true), "vumara: done in 12.5 s (4x)");
}

// A GIF's palette: the wanted colours and the first frame's come first, a
// colour first drawn later takes a free entry, no entry ever changes, and
// once all 256 are taken a new colour gets the nearest.
TEST(PaletteTest, EntriesNeverChangeAndTheNearestTakesOverWhenFull) {
  vumara::app::Palette palette;
  const std::vector<uint32_t> wanted = {0x203040, 0xFF8000};
  const std::vector<uint32_t> first = {0x203040, 0x000000, 0xFF000000u | 0x00FF00};  // the top byte is ignored
  palette.Make(wanted, first);
  EXPECT_EQ(palette.Index(0x203040), 0);
  EXPECT_EQ(palette.Index(0xFF8000), 1);
  EXPECT_EQ(palette.Index(0x000000), 2);
  EXPECT_EQ(palette.Index(0x00FF00), 3);
  const auto before = palette.Entries();
  for (uint32_t i = 4; i < 256; ++i) EXPECT_EQ(palette.Index(i << 16 | 0x0101), i);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(palette.Entries()[i], before[i]) << "entry " << i;
  EXPECT_EQ(palette.Entries()[255], 0xFF000000u | 0xFF0101);
  // Full: the nearest entry, every time the same.
  EXPECT_EQ(palette.Index(0xFE8002), 1);
  EXPECT_EQ(palette.Index(0x213141), 0);
  EXPECT_EQ(palette.Index(0xFE8002), 1);
}

}  // namespace

namespace {

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

// A look's text (what record --dump prints) draws what its record draws;
// record writes either form; comments, blank lines and spaces are allowed.
TEST_F(CliTest, LookTextDrawsWhatItsRecordDraws) {
  for (const std::string look : {"classic", "mirror", "default"}) {
    SCOPED_TRACE(look);
    const Result dump = Tool({"record", "--dump", std::string(VUMARA_LOOKS) + "/" + look + ".vumara"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    WriteText(Path(look + ".txt"), "# " + look + ", as text\n\n" + dump.out);
    ASSERT_EQ(Tool(Still({"--props", Path(look + ".txt")}, "text.png")).status, 0);
    ASSERT_EQ(Tool(Still({"--look", look}, "record.png")).status, 0);
    EXPECT_EQ(LoadPng(Path("text.png")).pixels, LoadPng(Path("record.png")).pixels);
  }

  // record: a record by default, text with --text or a name in .look.
  const std::vector<std::string> sets = {"--set", "LineCount=32", "--set", "BackColor=#102030", "--size", "200x100"};
  const auto record = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"record", "-o", Path(name)};
    args.insert(args.end(), sets.begin(), sets.end());
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile(Path(name));
  };
  EXPECT_EQ(record("a.rec", {}).size(), 162u);
  const std::string text = Tool({"record", "--dump", Path("a.rec")}).out;
  EXPECT_EQ(record("b.look", {}), text);
  EXPECT_EQ(record("c.txt", {"--text"}), text);
  EXPECT_NE(text.find("Size=200x100\nBackColor=#102030\n"), std::string::npos) << text;
  // Text read back into a record: the same values again.
  ASSERT_EQ(Tool({"record", "--props", Path("b.look"), "-o", Path("d.rec")}).status, 0);
  EXPECT_EQ(Tool({"record", "--dump", Path("d.rec")}).out, text);

  // A few lines are enough: the rest keeps the control's defaults; Size
  // comes last whatever its place.
  WriteText(Path("few.look"), "  # mine\nSize = 120x80\n\n  linecount = 12 \r\nLineType=ltPolygon\n");
  const Result few = Tool({"record", "--dump", Path("few.look")});
  ASSERT_EQ(few.status, 0) << few.err;
  for (const char* line : {"Size=120x80\n", "LineCount=12\n", "LineType=ltPolygon\n", "BackColor=#000000\n"}) {
    EXPECT_NE(few.out.find(line), std::string::npos) << line << " in\n" << few.out;
  }
}

// A bad line is named with its number and what is wrong with it; nothing is
// drawn.
TEST_F(CliTest, LookTextErrorsNameTheLine) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"LineCount=32\nBackColour=#102030\n", "line 2: unknown property \"BackColour\" (did you mean BackColor?)"},
      {"# c\nLineCount 32\n", "line 2: a line is Name=Value or a # comment, not \"LineCount 32\""},
      {"Size=12x0\n", "line 1: Size takes WIDTHxHEIGHT"},
      {"Sise=12x10\n", "(did you mean Size?)"},
      {"LineType=ltPolygn\n", "line 1: LineType"},
      {"ArrayChannels=2\n", "line 1: "},
      {std::string(70 * 1024, '#'), "longer than a record's 162 bytes, and than look text's 64 KiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    WriteText(Path("bad.look"), c.text);
    const Result r = Tool(Still({"--props", Path("bad.look")}));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(Path("still.png")));
  }
}

// $XDG_CONFIG_HOME/vumara/default.look, when there is one, is the default
// look; --look control and a named look still mean theirs.
TEST_F(CliTest, TheUsersDefaultLookReplacesTheToolsOwn) {
  fs::create_directories(Path("config/vumara"));
  WriteText(Path("config/vumara/default.look"), "LineCount=12\nLineType=ltPolygon\nBackColor=#203040\n");
  ASSERT_EQ(Tool(Still({"--props", Path("config/vumara/default.look")}, "props.png")).status, 0);
  ASSERT_EQ(Tool(Still({"--look", "control"}, "control-before.png")).status, 0);
  ASSERT_EQ(Tool(Still({"--look", "default"}, "default-before.png")).status, 0);
  setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
  const Result own = Tool(Still({}, "own.png"));
  const Result control = Tool(Still({"--look", "control"}, "control.png"));
  const Result named = Tool(Still({"--look", "default"}, "default.png"));
  const Result recorded = Tool({"record", "-o", Path("own.look")});
  setenv("XDG_CONFIG_HOME", vumara::tool_test::kNoUserConfig, 1);
  ASSERT_EQ(own.status, 0) << own.err;
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  EXPECT_EQ(LoadPng(Path("own.png")).pixels, LoadPng(Path("props.png")).pixels);
  EXPECT_EQ(LoadPng(Path("control.png")).pixels, LoadPng(Path("control-before.png")).pixels);
  EXPECT_EQ(LoadPng(Path("default.png")).pixels, LoadPng(Path("default-before.png")).pixels);
  EXPECT_NE(ReadFile(Path("own.look")).find("LineCount=12\n"), std::string::npos) << "record starts from it too";
}

// Colours as people write them: #rgb, CSS names, the control's &H00BBGGRR;
// 0x stays the control's 0x00BBGGRR, with a warning where ffmpeg's 0xRRGGBB
// would read otherwise, unless --hex-colours ffmpeg says which is meant.
TEST_F(CliTest, ColoursTakeEveryCommonSpellingAndSayWhen0xIsAmbiguous) {
  const struct {
    std::vector<std::string> extra;
    std::string value;
    std::string stored;   // as the dump prints it
    std::string warning;  // "" for none
  } cases[] = {
      {{}, "#f80", "#FF8800", ""},
      {{}, "#FF8000", "#FF8000", ""},
      {{}, "orange", "#FFA500", ""},
      {{}, "RebeccaPurple", "#663399", ""},
      {{}, "grey", "#808080", ""},
      {{}, "&H000080FF", "#FF8000", ""},
      {{}, "&h80000005&", "0x80000005", ""},
      {{}, "0x80000005", "0x80000005", ""},
      {{}, "0x808080", "#808080", ""},
      {{},
       "0xFF8000",
       "#0080FF",
       "BackColor=0xFF8000 is read in the control's order 0x00BBGGRR, as #0080FF; in "
       "ffmpeg's 0xRRGGBB it would be #FF8000"},
      {{"--hex-colours", "ffmpeg"}, "0xFF8000", "#FF8000", ""},
      {{"--hex-colours", "ffmpeg"}, "&H000080FF", "#FF8000", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.extra) + c.value);
    std::vector<std::string> args = {"record", "--look",       "control", "--set", "BackColor=" + c.value,
                                     "-o",     Path("c.look"), "-y"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(Path("c.look")).find("\nBackColor=" + c.stored + "\n"), std::string::npos)
        << ReadFile(Path("c.look"));
    if (c.warning.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind("vumara: warning: " + c.warning, 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "said once: " << r.err;
    }
  }
  const struct {
    std::vector<std::string> args;
    std::string message;
  } errors[] = {
      {{"--set", "BackColor=oragne"}, "(did you mean orange?); also #rgb, a CSS name (orange) or &H00BBGGRR"},
      {{"--set", "BackColor=#ff80"}, "BackColor takes a colour"},
      {{"--hex-colours", "ffmpeg", "--set", "BackColor=0x80000005"}, "write a colour in the control's order as &H"},
      {{"--hex-colours", "rgb"}, "--hex-colours takes control or ffmpeg, not \"rgb\""},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(Joined(e.args));
    std::vector<std::string> args = {"record", "-o", Path("e.look")};
    args.insert(args.end(), e.args.begin(), e.args.end());
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(e.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("e.look")));
  }
}

// What the tool changes quietly is said: a block that is no power of four
// (the transform takes the largest one in it), a video size its pixel format
// cannot code; and a record keeps the tool's default size, so the picture
// drawn from it is the size a render without it draws.
TEST_F(CliTest, BlockAndSizeRoundingsAreSaidAndARecordKeepsTheDefaultSize) {
  const Result block = Tool({"levels", tone_, "--block", "2048", "-o", Path("l.csv")});
  ASSERT_EQ(block.status, 0) << block.err;
  EXPECT_NE(block.err.find("--block 2048 is not a power of four: the control analyses the first 1024 samples of each "
                           "block and skips the other 1024"),
            std::string::npos)
      << block.err;
  EXPECT_EQ(Tool({"levels", tone_, "--block", "4096", "-o", Path("m.csv")}).err, "");

  const Result odd = Tool({"render", tone_, "-o", Path("odd.mp4"), "--size", "321x181", "-q"});
  ASSERT_EQ(odd.status, 0) << odd.err;
  EXPECT_NE(odd.err.find("yuv420p needs sides of whole chroma blocks: the 321x181 picture is coded as 322x182"),
            std::string::npos)
      << odd.err;
  EXPECT_EQ(Tool({"render", tone_, "-o", Path("even.mp4"), "--size", "320x180", "-q"}).err, "");

  ASSERT_EQ(Tool({"record", "--set", "LineCount=32", "-o", Path("look.rec")}).status, 0);
  EXPECT_EQ(Tool({"record", "--dump", Path("look.rec")}).out.rfind("Size=640x360\n", 0), 0u);
  ASSERT_EQ(Tool(Still({"--props", Path("look.rec")}, "from-record.png")).status, 0);
  const Picture p = LoadPng(Path("from-record.png"));
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 360);
  ASSERT_EQ(Tool({"record", "--size", "320x180", "-o", Path("small.rec")}).status, 0);
  EXPECT_EQ(Tool({"record", "--dump", Path("small.rec")}).out.rfind("Size=320x180\n", 0), 0u);
}
