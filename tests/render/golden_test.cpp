// One picture per line type and vertical mode, compared exactly with the
// pictures kept in tests/render/golden. On a mismatch the actual picture is
// written into the test's working directory for a person to look at; with
// VUMARA_UPDATE_GOLDEN=1 in the environment the kept pictures are rewritten.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "render/render.h"
#include "tests/render/render_test_util.h"

namespace vumara::render {
namespace {

using testing::Picture;

struct GoldenCase {
  // The name serves three times: as the file stem of the kept picture, of the picture saved on a
  // mismatch, and as the test's suffix. It must therefore be unique across both suites below and
  // use only letters, digits and underscores.
  const char* name;
  int32_t xPos;
  int32_t lineType;
};

// googletest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, MatchesTheKeptPicture) {
  const GoldenCase& c = GetParam();
  RenderProps props;
  props.borderStyle = bLowered;
  props.xPos = c.xPos;
  props.lineType = c.lineType;
  testing::TestLines lines(100);
  lines.SetSpectrum();
  const Picture actual = testing::Render(402, 152, props, lines.lines());

  const std::string golden = std::string(VUMARA_RENDER_GOLDEN_DIR) + "/" + c.name + ".png";
  std::string error;
  const char* update = std::getenv("VUMARA_UPDATE_GOLDEN");
  // Only the exact value 1 rewrites; unset, empty or any other value compares. The early return
  // skips the comparison, so an updating run passes whenever the write succeeds.
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(gfx::WritePng(golden, actual.pixels.data(), actual.width, actual.height, &error)) << error;
    return;
  }
  Picture expected;
  // If the kept picture cannot be read, the test ends here, before the actual picture is saved.
  ASSERT_TRUE(gfx::ReadPng(golden, &expected.pixels, &expected.width, &expected.height, &error)) << error;
  if (expected == actual) return;
  int64_t differing = 0;
  // Pictures with different pixel counts cannot be paired by index, so the count stays 0 and the
  // two sizes in the message show the mismatch.
  if (expected.pixels.size() == actual.pixels.size()) {
    for (size_t i = 0; i < actual.pixels.size(); ++i) differing += expected.pixels[i] != actual.pixels[i];
  }
  const std::string saved = std::string(c.name) + ".actual.png";
  gfx::WritePng(saved, actual.pixels.data(), actual.width, actual.height, &error);
  ADD_FAILURE() << c.name << ": " << differing << " pixels differ (" << expected.width << "x" << expected.height
                << " kept, " << actual.width << "x" << actual.height << " drawn); the drawn picture is " << saved;
}

std::string CaseName(const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Bars, GoldenTest,
    ::testing::Values(GoldenCase{"bottom_standart", 0, 0}, GoldenCase{"bottom_color_transform", 0, 1},
                      GoldenCase{"bottom_standart_tick", 0, 2}, GoldenCase{"bottom_color_transform_tick", 0, 3},
                      GoldenCase{"middle_standart", 1, 0}, GoldenCase{"middle_color_transform", 1, 1},
                      GoldenCase{"middle_standart_tick", 1, 2}, GoldenCase{"middle_color_transform_tick", 1, 3}),
    CaseName);
// Types 4 to 6 are the curves, each in both vertical modes. A new case needs a kept picture before
// it can pass, which a run in update mode writes.
INSTANTIATE_TEST_SUITE_P(Curves, GoldenTest,
                         ::testing::Values(GoldenCase{"bottom_poly_line", 0, 4}, GoldenCase{"bottom_poly_spline", 0, 5},
                                           GoldenCase{"bottom_polygon", 0, 6}, GoldenCase{"middle_poly_line", 1, 4},
                                           GoldenCase{"middle_poly_spline", 1, 5}, GoldenCase{"middle_polygon", 1, 6}),
                         CaseName);

}  // namespace
}  // namespace vumara::render
