// `vumara levels` for people and scripts: each line's bins and frequencies
// from the mapping that produced its level, each block's start and end, the
// same values in CSV and JSON.
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "analysis/analysis.h"
#include "tests/apps/tool_runner.h"

namespace vumara::tool_test {
namespace {

using nlohmann::json;

class LevelsTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    if (!HasFfmpeg()) GTEST_SKIP() << "ffmpeg makes the fixtures";
    tone_ = Path("tone.wav");
    // 48 kHz, so a bin of N = 1024 is 46.875 Hz: every frequency below is exact.
    Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=3000:sample_rate=48000:duration=0.5", "-c:a", "pcm_s16le", tone_});
  }
  std::string tone_;
};

std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

// With N = 1024 and 32 lines, each mapping gives its lines the bins the
// analysis averages; the frequencies are those bins' at 48 kHz, the centre
// their mean. Literal rows pin the arithmetic; every line is held to
// LineBinRange.
TEST_F(LevelsTest, BandsAreTheMappingsBinsInHertz) {
  struct Literal {
    int line;
    int first;
    int last;
  };
  struct Case {
    std::string view;
    std::string y_pos;
    int view_value;
    int y_value;
    std::vector<Literal> literals;
  };
  const Case cases[] = {
      {"fftViewLineal", "pxLeft", 0, 0, {{0, 1, 15}, {2, 32, 46}, {31, 496, 510}}},
      {"fftViewNormal", "pxLeft", 1, 0, {{0, 1, 1}, {14, 15, 17}, {31, 420, 511}}},
      {"fftViewLineal", "pyMiddle", 0, 1, {{16, 1, 30}, {15, 1, 30}, {0, 465, 494}}},
      {"fftViewNormal", "pyMiddle", 1, 1, {{16, 1, 1}, {21, 7, 8}, {0, 281, 418}}},
  };
  constexpr double kBinHz = 48000.0 / 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view + " " + c.y_pos);
    const std::vector<std::string> common = {
        "levels",         tone_, "--block", "1024", "--set", "LineCount=32", "--set", "FFTViewType=" + c.view, "--set",
        "YPos=" + c.y_pos};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--format", "json"});
    const Result r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["transform_length"], 1024);
    EXPECT_EQ(doc["sample_rate"], 48000);
    const json& bands = doc["bands"];
    ASSERT_EQ(bands.size(), 32u);
    for (const Literal& l : c.literals) {
      EXPECT_EQ(bands[l.line]["first_bin"], l.first) << "line " << l.line;
      EXPECT_EQ(bands[l.line]["last_bin"], l.last) << "line " << l.line;
    }
    for (int line = 0; line < 32; ++line) {
      const analysis::BinRange range = analysis::LineBinRange(1024, 32, c.view_value, c.y_value, line);
      const json& band = bands[line];
      EXPECT_EQ(band["line"], line);
      EXPECT_EQ(band["first_bin"], range.low);
      EXPECT_EQ(band["last_bin"], range.high);
      EXPECT_EQ(band["low_hz"].get<double>(), range.low * kBinHz);
      EXPECT_EQ(band["high_hz"].get<double>(), range.high * kBinHz);
      EXPECT_EQ(band["centre_hz"].get<double>(), (range.low + range.high) * kBinHz / 2);
      EXPECT_EQ(band["low_edge_hz"].get<double>(), (range.low - 0.5) * kBinHz);
      EXPECT_EQ(band["high_edge_hz"].get<double>(), (range.high + 0.5) * kBinHz);
    }
    // The bins 1 .. N/2 - 1 that no line averages, in runs, once.
    std::vector<bool> covered(512, false);
    for (int line = 0; line < 32; ++line) {
      const analysis::BinRange range = analysis::LineBinRange(1024, 32, c.view_value, c.y_value, line);
      for (int k = range.low; k <= std::min(range.high, 511); ++k) covered[k] = true;
    }
    std::vector<int> expected;
    for (int k = 1; k <= 511; ++k) {
      if (!covered[k]) expected.push_back(k);
    }
    EXPECT_FALSE(expected.empty()) << "each of these mappings leaves bins out";
    std::vector<int> listed;
    int previous_last = 0;
    for (const json& run : doc["uncovered"]) {
      const int first = run["first_bin"];
      const int last = run["last_bin"];
      EXPECT_GT(first, previous_last + 1) << "runs are apart and in order";
      previous_last = last;
      EXPECT_EQ(run["low_edge_hz"].get<double>(), (first - 0.5) * kBinHz);
      EXPECT_EQ(run["high_edge_hz"].get<double>(), (last + 0.5) * kBinHz);
      for (int k = first; k <= last; ++k) listed.push_back(k);
    }
    EXPECT_EQ(listed, expected);

    // The CSV carries the same frequencies on every row of a line, and the
    // same levels.
    std::vector<std::string> csv_args = common;
    csv_args.insert(csv_args.end(), {"--uncovered", Path("uncovered.csv"), "-y"});
    const Result csv = Tool(csv_args);
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto rows = CsvRows(csv.out);
    ASSERT_EQ(rows.size(), 1 + doc["blocks"].size() * 32);
    for (size_t i = 1; i < rows.size(); ++i) {
      const auto& row = rows[i];
      ASSERT_EQ(row.size(), 12u);
      const size_t block = std::stoul(row[0]);
      const int line = std::stoi(row[2]);
      EXPECT_EQ(std::stod(row[3]), doc["blocks"][block]["levels"][line].get<double>());
      EXPECT_EQ(std::stod(row[7]), bands[line]["low_hz"].get<double>());
      EXPECT_EQ(std::stod(row[8]), bands[line]["centre_hz"].get<double>());
      EXPECT_EQ(std::stod(row[9]), bands[line]["high_hz"].get<double>());
      EXPECT_EQ(std::stod(row[10]), bands[line]["low_edge_hz"].get<double>());
      EXPECT_EQ(std::stod(row[11]), bands[line]["high_edge_hz"].get<double>());
    }
    // --uncovered gives the JSON's runs as CSV.
    const auto runs = CsvRows(ReadFile(Path("uncovered.csv")));
    ASSERT_EQ(runs.size(), 1 + doc["uncovered"].size());
    EXPECT_EQ(runs[0], (std::vector<std::string>{"first_bin", "last_bin", "low_edge_hz", "high_edge_hz"}));
    for (size_t i = 1; i < runs.size(); ++i) {
      const json& run = doc["uncovered"][i - 1];
      EXPECT_EQ(std::stoi(runs[i][0]), run["first_bin"].get<int>());
      EXPECT_EQ(std::stoi(runs[i][1]), run["last_bin"].get<int>());
      EXPECT_EQ(std::stod(runs[i][2]), run["low_edge_hz"].get<double>());
      EXPECT_EQ(std::stod(runs[i][3]), run["high_edge_hz"].get<double>());
    }
  }
}

// At 44.1 kHz a bin is 43.07 Hz, so tones fall between bin centres: across a
// sweep from 40 Hz to 20 kHz the loudest line's edges (half a bin beyond its
// outer bins) hold the tone on both axes, where its outer bins' centres
// alone miss most tones on the logarithmic one.
TEST_F(LevelsTest, TheLoudestLinesEdgesHoldTheToneAcrossASweep) {
  for (const std::string view : {"fftViewLineal", "fftViewNormal"}) {
    SCOPED_TRACE(view);
    for (int i = 0; i < 13; ++i) {
      const double hz = 40.0 * std::pow(500.0, i / 12.0);
      SCOPED_TRACE(hz);
      const std::string wav = Path("sweep.wav");
      Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(hz) + ":sample_rate=44100:duration=0.1", "-c:a",
              "pcm_s16le", wav});
      const Result r = Tool({"levels", wav, "--format", "json", "--set", "FFTViewType=" + view});
      ASSERT_EQ(r.status, 0) << r.err;
      const json doc = json::parse(r.out);
      const std::vector<double> levels = doc["blocks"].back()["levels"];
      const size_t loudest = std::max_element(levels.begin(), levels.end()) - levels.begin();
      EXPECT_LE(doc["bands"][loudest]["low_edge_hz"].get<double>(), hz);
      EXPECT_GE(doc["bands"][loudest]["high_edge_hz"].get<double>(), hz);
    }
  }
}

// The 100 lines of the default linear axis at N = 1024 leave single bins
// between their bands; a script that asks gets them once.
TEST_F(LevelsTest, UncoveredBinsAreListedOnce) {
  const Result r = Tool({"levels", tone_, "--uncovered", "-", "-o", Path("levels.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto runs = CsvRows(r.out);
  ASSERT_GE(runs.size(), 4u);
  EXPECT_EQ(runs[1][0] + "," + runs[1][1], "51,51");
  EXPECT_EQ(runs[2][0] + "," + runs[2][1], "97,97");
  EXPECT_EQ(runs[3][0] + "," + runs[3][1], "143,143");
  EXPECT_EQ(CsvRows(ReadFile(Path("levels.csv")))[0].size(), 12u);
  const Result both = Tool({"levels", tone_, "--uncovered", "-"});
  EXPECT_EQ(both.status, 1);
  EXPECT_NE(both.err.find("cannot both go to standard output"), std::string::npos) << both.err;
}

// The 3 kHz tone lights the line whose band holds its bin (64).
TEST_F(LevelsTest, TheLoudestLineIsTheOneWhoseBandHoldsTheTone) {
  const Result r = Tool({"levels", tone_, "--set", "LineCount=32", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(r.out);
  for (const json& block : doc["blocks"]) {
    const std::vector<double> levels = block["levels"];
    const size_t loudest = std::max_element(levels.begin(), levels.end()) - levels.begin();
    EXPECT_LE(doc["bands"][loudest]["low_hz"].get<double>(), 3000.0);
    EXPECT_GE(doc["bands"][loudest]["high_hz"].get<double>(), 3000.0);
  }
}

// Block k covers [start + k*B/rate, start + (k+1)*B/rate); "time" is its end,
// when its levels are shown. In JSON and CSV alike, with or without a start.
TEST_F(LevelsTest, BlocksGiveTheirStartAndEndInTheAudio) {
  for (const std::string start : {"0", "0.125"}) {
    SCOPED_TRACE("start " + start);
    const double offset = std::stod(start);
    const Result r = Tool({"levels", tone_, "--block", "600", "-ss", start, "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    const size_t blocks = static_cast<size_t>((0.5 - offset) * 48000 / 600);
    ASSERT_EQ(doc["blocks"].size(), blocks);
    for (size_t k = 0; k < blocks; ++k) {
      const json& block = doc["blocks"][k];
      EXPECT_EQ(block["block"], k);
      EXPECT_NEAR(block["start"].get<double>(), offset + k * 0.0125, 1e-12);
      EXPECT_NEAR(block["end"].get<double>(), offset + (k + 1) * 0.0125, 1e-12);
      EXPECT_EQ(block["time"], block["end"]);
    }
    const Result csv = Tool({"levels", tone_, "--block", "600", "-ss", start});
    const auto rows = CsvRows(csv.out);
    // The columns scripts have used keep their places; the edges follow.
    ASSERT_EQ(rows[0], (std::vector<std::string>{"block", "time", "line", "level", "tick", "start", "end", "low_hz",
                                                 "centre_hz", "high_hz", "low_edge_hz", "high_edge_hz"}));
    const auto& last = rows.back();
    EXPECT_NEAR(std::stod(last[5]), offset + (blocks - 1) * 0.0125, 1e-6);
    EXPECT_NEAR(std::stod(last[6]), offset + blocks * 0.0125, 1e-6);
  }
}

// A block too short for the line count lights no line: the bands are null
// (empty in CSV), the levels at the floor.
TEST_F(LevelsTest, ABlockTooShortForTheLinesHasNoBands) {
  const Result r = Tool({"levels", tone_, "--block", "64", "--set", "LineCount=100", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["transform_length"], 64);
  EXPECT_TRUE(doc["bands"][0]["low_hz"].is_null());
  EXPECT_TRUE(doc["bands"][99]["first_bin"].is_null());
  EXPECT_EQ(doc["blocks"][3]["levels"][0], -91.0);
  EXPECT_EQ(doc["uncovered"], json::parse(R"([{"first_bin": 1, "last_bin": 31, "low_edge_hz": 375.0,
                                                "high_edge_hz": 23625.0}])"));
  const Result csv = Tool({"levels", tone_, "--block", "64", "--set", "LineCount=100"});
  const auto rows = CsvRows(csv.out);
  ASSERT_GT(rows.size(), 1u);
  EXPECT_EQ(rows[1].size(), 12u);
  EXPECT_EQ(rows[1][7] + rows[1][8] + rows[1][9] + rows[1][10] + rows[1][11], "");
}

}  // namespace
}  // namespace vumara::tool_test
