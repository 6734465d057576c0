// Turns the PPM dumps of the GDI twin into the golden PNGs of
// tests/platform/gdi_golden: gdi_golden_pack <dump directory> <golden directory>.
// Every case of gdi_cases.h must have a dump of the case's size; the colour
// translations (colors.txt) are copied as they are.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/portable/raster.h"
#include "tests/platform/gdi_cases.h"

namespace {

bool ReadPpm(const std::string& path, int32_t w, int32_t h, std::vector<uint32_t>* pixels) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  int fw = 0, fh = 0, max = 0;
  bool ok = std::fscanf(file, "P6 %d %d %d", &fw, &fh, &max) == 3 && fw == w && fh == h && max == 255 &&
            std::fgetc(file) != EOF;
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  ok = ok && std::fread(rgb.data(), 1, rgb.size(), file) == rgb.size();
  std::fclose(file);
  if (!ok) return false;
  pixels->resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < pixels->size(); ++i) {
    (*pixels)[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gdi_golden_pack <dump directory> <golden directory>\n");
    return 2;
  }
  int failures = 0;
  for (const vumara::gfx::cases::DrawCase& c : vumara::gfx::cases::AllCases()) {
    std::vector<uint32_t> pixels;
    std::string in = std::string(argv[1]) + "/" + c.name + ".ppm";
    if (!ReadPpm(in, c.width, c.height, &pixels)) {
      std::fprintf(stderr, "gdi_golden_pack: %s is missing or not a %d x %d dump\n", in.c_str(), c.width, c.height);
      ++failures;
      continue;
    }
    std::string error;
    if (!vumara::gfx::WritePng(std::string(argv[2]) + "/" + c.name + ".png", pixels.data(), c.width, c.height,
                               &error)) {
      std::fprintf(stderr, "gdi_golden_pack: %s\n", error.c_str());
      ++failures;
    }
  }
  // The colour translations pass through as they are.
  std::string in = std::string(argv[1]) + "/colors.txt";
  std::string out = std::string(argv[2]) + "/colors.txt";
  FILE* from = std::fopen(in.c_str(), "rb");
  FILE* to = from != nullptr ? std::fopen(out.c_str(), "wb") : nullptr;
  if (to == nullptr) {
    std::fprintf(stderr, "gdi_golden_pack: cannot copy %s to %s\n", in.c_str(), out.c_str());
    if (from != nullptr) std::fclose(from);
    return 1;
  }
  for (int c; (c = std::fgetc(from)) != EOF;) std::fputc(c, to);
  std::fclose(from);
  if (std::fclose(to) != 0) ++failures;
  return failures == 0 ? 0 : 1;
}
