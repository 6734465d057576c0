// Converts pictures between PNG and binary PPM (P6), the form the Windows
// test program reads its goldens in and writes its captured frames as:
//
//   vumara_frame_png to-ppm IN.png OUT.ppm
//   vumara_frame_png to-png IN.ppm OUT.png
//
// Pixels pass through unchanged (8 bits per channel, no colour management).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/portable/raster.h"

namespace {

bool ReadPpm(const std::string& path, std::vector<uint32_t>* pixels, int32_t* w, int32_t* h) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> *w >> *h >> max;
  if (!in || magic != "P6" || max != 255 || *w <= 0 || *h <= 0 || *w > 16384 || *h > 16384) return false;
  in.get();  // the one whitespace byte before the samples
  std::vector<unsigned char> rgb(static_cast<size_t>(*w) * *h * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  if (!in) return false;
  pixels->resize(static_cast<size_t>(*w) * *h);
  for (size_t i = 0; i < pixels->size(); ++i) {
    (*pixels)[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  }
  return true;
}

bool WritePpm(const std::string& path, const std::vector<uint32_t>& pixels, int32_t w, int32_t h) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (uint32_t p : pixels) {
    const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    out.write(rgb, 3);
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: vumara_frame_png to-ppm|to-png IN OUT\n";
    return 2;
  }
  const std::string mode = argv[1];
  std::vector<uint32_t> pixels;
  int32_t w = 0;
  int32_t h = 0;
  std::string error;
  if (mode == "to-ppm") {
    if (!vumara::gfx::ReadPng(argv[2], &pixels, &w, &h, &error)) {
      std::cerr << error << "\n";
      return 1;
    }
    return WritePpm(argv[3], pixels, w, h) ? 0 : 1;
  }
  if (mode == "to-png") {
    if (!ReadPpm(argv[2], &pixels, &w, &h)) {
      std::cerr << "cannot read " << argv[2] << " as a binary PPM\n";
      return 1;
    }
    if (!vumara::gfx::WritePng(argv[3], pixels.data(), w, h, &error)) {
      std::cerr << error << "\n";
      return 1;
    }
    return 0;
  }
  std::cerr << "unknown mode " << mode << "\n";
  return 2;
}
