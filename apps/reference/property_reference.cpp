// Writes the property reference (docs/properties.md) from the control's own
// property table, as the public API describes it, so the reference cannot
// drift from the control.
//   vumara_property_reference > docs/properties.md
#include <cstdio>
#include <string>

#include "vumara/vumara.h"

namespace {

std::string Range(const vumara::PropertyInfo& p) {
  if (!p.enumerators.empty()) {
    std::string names;
    for (const vumara::EnumeratorInfo& e : p.enumerators) {
      if (!names.empty()) names += ", ";
      names += "`" + std::string(e.name) + "` (" + std::to_string(e.value) + ")";
    }
    return names;
  }
  if (p.type == "boolean") return "true, false";
  if (p.type == "colour") return "`#RRGGBB`, or an OLE colour `0x00BBGGRR` (system colours `0x800000NN`)";
  if (p.low == INT32_MIN && p.high == INT32_MAX) return "any 32-bit value";
  return std::to_string(p.low) + " to " + std::to_string(p.high) + " (a write outside is clamped)";
}

std::string Default(const vumara::PropertyInfo& p) {
  if (p.type == "boolean") return p.defaultValue != 0 ? "true" : "false";
  if (p.type == "colour") {
    char text[24];
    const auto v = static_cast<uint32_t>(p.defaultValue);
    std::snprintf(text, sizeof text, "`#%02X%02X%02X`", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    return text;
  }
  for (const vumara::EnumeratorInfo& e : p.enumerators) {
    if (e.value == p.defaultValue) return "`" + std::string(e.name) + "`";
  }
  return std::to_string(p.defaultValue);
}

}  // namespace

int main() {
  std::printf(
      "# The control's properties\n\n"
      "Made by `vumara_property_reference` from the control's property table; do not edit by hand\n"
      "(scripts/docs writes it again). Set them with `vumara ... --set Name=Value`, through the C++ API\n"
      "(`Control::Set(\"Name\", \"value\")`, `Control::Set(vumara::Property::Name, value)`), or through\n"
      "the `IVumara2` automation interface of the Windows control. Names and enumerators are matched\n"
      "without regard to case by the tool and the C++ API.\n\n"
      "| Property | Id | Type | Default | Values | Unit | What it does |\n"
      "|---|---|---|---|---|---|---|\n");
  for (const vumara::PropertyInfo& p : vumara::Properties()) {
    std::printf("| `%s`%s | %d | %s | %s | %s | %s | %s |\n", std::string(p.name).c_str(),
                p.readOnly ? " (read only)" : "", static_cast<int>(p.id), std::string(p.type).c_str(),
                Default(p).c_str(), Range(p).c_str(), std::string(p.unit).c_str(), std::string(p.meaning).c_str());
  }
  // LineType changes the look most; the gallery shows each of its values
  // on the demo signal (scripts/gallery makes the pictures).
  std::printf("\n## What LineType looks like\n\n");
  for (const vumara::EnumeratorInfo& e : vumara::FindProperty("LineType")->enumerators) {
    std::printf("`%s`\n\n![%s](gallery/%s.png)\n\n", std::string(e.name).c_str(), std::string(e.name).c_str(),
                std::string(e.name).c_str());
  }
  std::printf(
      "## How a line's level is measured\n\n"
      "Each block of samples (`Send`) is windowed (`FFTWindowType`) and transformed; its length is the largest\n"
      "power of four of frames the block holds. Each transform bin then has a level in decibels, where 0 dB is\n"
      "the bin of a full-scale sine (amplitude 32767) centred on it without a window (`fftWindowNone`); a window\n"
      "lowers it by its gain (`fftWindowHanning` by 6 dB). Levels are floored at -91 dB. A line's level is the\n"
      "mean of the decibel levels of the bins its band holds (not the decibels of their mean power), so a lone\n"
      "tone in a wide band reads below its bin's level. Some bins belong to no line: bin 0 (the signal's mean)\n"
      "and the bin at half the sample rate never, and others wherever the mapping (`FFTViewType`, `YPos`,\n"
      "`LineCount`) leaves them between or beyond the lines' bands. `Control::LineBands` tells which bins each\n"
      "line averages.\n\n"
      "## The sample rate and the channels\n\n"
      "`SetFormat(sampleRate, channels)` (`SetFormatArray` in the automation interface) sets `ArrayFrequency`\n"
      "and `ArrayChannels`. The rate is kept as given, any positive rate: the named values are those of the\n"
      "automation interface's enumeration, and nothing reads the rate (the transform works in bins, and\n"
      "`LineBands` takes the rate to tell bins in hertz). The channels say how `Send` reads a block: one\n"
      "channel, or two interleaved (left, right) whose mean is analysed.\n\n"
      "## A control too narrow for its lines\n\n"
      "Every line needs one pixel and a gap of one pixel: a control narrower than 2 x `LineCount` + 1 pixels\n"
      "draws its background and border and no line at all, in its window as in `Control::Draw`, which still\n"
      "succeeds: the picture is the control's true picture at that size, and the next size or `LineCount`\n"
      "that fits draws the lines again.\n\n");
  std::printf(
      "Named looks built from these properties (`vumara ... --look NAME`) are in [the gallery](gallery/README.md).\n");
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
  return 0;
}
