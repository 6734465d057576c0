// The portable raster against Windows GDI: every case of gdi_cases.h drawn
// here must equal, pixel for pixel, the picture that GDI drew of it (the
// golden PNGs, made under Wine by scripts/regen-gdi-golden). A mismatch saves
// the raster's picture and a difference map beside the build's test files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/portable/raster.h"
#include "tests/platform/gdi_cases.h"

namespace vumara::gfx {
namespace cases {
// Names a case in test output instead of dumping its bytes.
void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }
}  // namespace cases
namespace {

std::vector<uint32_t> DrawPortable(const cases::DrawCase& c) {
  Dc dc = CreateCompatibleDc(nullptr);
  Bitmap* bitmap = CreateCompatibleBitmap(dc, c.width, c.height);
  Bitmap* previous = SelectBitmap(dc, bitmap);
  cases::DrawCaseInto(dc, c);
  const uint32_t* p = BitmapPixels(bitmap);
  std::vector<uint32_t> pixels(p, p + static_cast<size_t>(c.width) * c.height);
  SelectBitmap(dc, previous);
  DeleteBitmap(bitmap);
  DeleteDc(dc);
  return pixels;
}

struct Comparison {
  bool loaded = false;
  std::string error;
  int64_t differing = 0;
  std::string firstDifference;
};

Comparison Compare(const cases::DrawCase& c) {
  Comparison result;
  std::vector<uint32_t> golden;
  int32_t w = 0, h = 0;
  if (!ReadPng(std::string(VUMARA_GDI_GOLDEN_DIR) + "/" + c.name + ".png", &golden, &w, &h, &result.error)) {
    return result;
  }
  if (w != c.width || h != c.height) {
    result.error = "golden picture of " + c.name + " is " + std::to_string(w) + " x " + std::to_string(h);
    return result;
  }
  result.loaded = true;
  std::vector<uint32_t> actual = DrawPortable(c);
  std::vector<uint32_t> diff(actual.size(), 0);
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == golden[i]) {
      diff[i] = (actual[i] >> 2) & 0x3F3F3F;  // the picture, dimmed
      continue;
    }
    diff[i] = actual[i] == 0x404040 ? 0x00FFFF : (golden[i] == 0x404040 ? 0xFF0000 : 0xFF00FF);
    if (result.differing++ == 0) {
      char text[96];
      std::snprintf(text, sizeof(text), "(%zu, %zu): raster %06x, GDI %06x", i % c.width, i / c.width, actual[i],
                    golden[i]);
      result.firstDifference = text;
    }
  }
  if (result.differing > 0) {
    // Cyan: GDI drew and the raster did not; red: the raster drew where GDI
    // did not; magenta: both drew, in different colours.
    std::string dir = VUMARA_GDI_ACTUAL_DIR;
    mkdir(dir.c_str(), 0755);
    std::string ignored;
    WritePng(dir + "/" + c.name + ".png", actual.data(), c.width, c.height, &ignored);
    WritePng(dir + "/" + c.name + ".diff.png", diff.data(), c.width, c.height, &ignored);
  }
  return result;
}

class GdiGoldenTest : public ::testing::TestWithParam<cases::DrawCase> {};

TEST_P(GdiGoldenTest, MatchesGdi) {
  Comparison r = Compare(GetParam());
  ASSERT_TRUE(r.loaded) << r.error;
  EXPECT_EQ(r.differing, 0) << "first difference at " << r.firstDifference << "; pictures in " << VUMARA_GDI_ACTUAL_DIR;
}

INSTANTIATE_TEST_SUITE_P(Cases, GdiGoldenTest, ::testing::ValuesIn(cases::AllCases()),
                         [](const ::testing::TestParamInfo<cases::DrawCase>& info) { return info.param.name; });

// The agreement over the whole table as figures.
TEST(GdiGoldenSummary, AllCasesAgree) {
  std::vector<cases::DrawCase> all = cases::AllCases();
  int identical = 0;
  int64_t worst = 0;
  std::string worstName;
  for (const cases::DrawCase& c : all) {
    Comparison r = Compare(c);
    if (r.loaded && r.differing == 0) ++identical;
    if (r.differing > worst) {
      worst = r.differing;
      worstName = c.name;
    }
  }
  std::printf("GDI agreement: %d / %zu cases identical; worst %lld differing pixels%s%s\n", identical, all.size(),
              static_cast<long long>(worst), worstName.empty() ? "" : " in ", worstName.c_str());
  EXPECT_EQ(identical, static_cast<int>(all.size()));
}

// The system colours and the refused forms, as Windows translated them.
TEST(GdiGoldenColors, TranslationMatchesOleTranslateColor) {
  std::FILE* file = std::fopen(VUMARA_GDI_GOLDEN_DIR "/colors.txt", "r");
  ASSERT_NE(file, nullptr) << VUMARA_GDI_GOLDEN_DIR "/colors.txt";
  std::vector<OLE_COLOR> expected = cases::ColorCases();
  size_t seen = 0;
  unsigned long color, rgb;
  int ok;
  while (std::fscanf(file, "%lx %d %lx", &color, &ok, &rgb) == 3) {
    ASSERT_LT(seen, expected.size());
    EXPECT_EQ(color, expected[seen]) << "line " << seen + 1;
    COLORREF mine = 0;
    EXPECT_EQ(TranslateOleColor(static_cast<OLE_COLOR>(color), &mine), ok == 1) << std::hex << color;
    if (ok == 1) {
      EXPECT_EQ(mine, rgb) << std::hex << color;
    }
    ++seen;
  }
  std::fclose(file);
  EXPECT_EQ(seen, expected.size());
}

}  // namespace
}  // namespace vumara::gfx
