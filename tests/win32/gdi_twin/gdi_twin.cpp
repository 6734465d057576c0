// Draws every case of tests/platform/gdi_cases.h through Windows GDI (via
// platform/win32/graphics.cpp) and writes each picture as a binary PPM file
// <name>.ppm into the directory given as the first argument. Run under Wine
// by scripts/regen-gdi-golden, which turns the files into the golden PNGs.
// It also writes colors.txt: for each of cases::ColorCases(), the OLE colour,
// whether it translates and the COLORREF it gives, in hexadecimal.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "tests/platform/gdi_cases.h"

namespace {

bool WritePpm(const std::string& path, const uint32_t* pixels, int32_t w, int32_t h) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", w, h);
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t p = pixels[static_cast<size_t>(y) * w + x];
      row[x * 3 + 0] = static_cast<unsigned char>(p >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>(p >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(p);
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vumara::gfx;
  if (argc != 2) {
    std::fprintf(stderr, "usage: gdi_twin <output directory>\n");
    return 2;
  }
  int failures = 0;
  for (const cases::DrawCase& c : cases::AllCases()) {
    Dc dc = CreateCompatibleDc(nullptr);
    Bitmap* bitmap = CreateCompatibleBitmap(dc, c.width, c.height);
    Bitmap* previous = SelectBitmap(dc, bitmap);
    cases::DrawCaseInto(dc, c);
    GdiFlush();
    DIBSECTION dib = {};
    bool ok = GetObjectW(reinterpret_cast<HGDIOBJ>(bitmap), sizeof(dib), &dib) == sizeof(dib) &&
              dib.dsBm.bmBits != nullptr &&
              WritePpm(std::string(argv[1]) + "/" + c.name + ".ppm", static_cast<const uint32_t*>(dib.dsBm.bmBits),
                       c.width, c.height);
    if (!ok) {
      std::fprintf(stderr, "gdi_twin: cannot dump %s\n", c.name.c_str());
      ++failures;
    }
    SelectBitmap(dc, previous);
    DeleteBitmap(bitmap);
    DeleteDc(dc);
  }
  std::string colorPath = std::string(argv[1]) + "/colors.txt";
  FILE* colors = std::fopen(colorPath.c_str(), "w");
  if (colors == nullptr) return 1;
  for (OLE_COLOR c : cases::ColorCases()) {
    COLORREF rgb = 0;
    bool ok = TranslateOleColor(c, &rgb);
    std::fprintf(colors, "%08lx %d %08lx\n", static_cast<unsigned long>(c), ok ? 1 : 0,
                 static_cast<unsigned long>(ok ? rgb : 0));
  }
  if (std::fclose(colors) != 0) ++failures;
  return failures == 0 ? 0 : 1;
}
