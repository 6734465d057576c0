/*
 * Builds two texts, the version report and the table of the control's properties, each returned as
 * one string. PropertiesText measures the names first, then lays out the rows of
 * vumara::Properties(), with Pad for the fixed columns and Wrapped for the last one. Version
 * unpacks the numbers that the FFmpeg libraries report.
 */
#include "apps/vumara/cli_info.h"

#include <png.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <CLI/Version.hpp>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "vumara/vumara.h"

namespace vumara::app {

namespace {

// The listing's short names of the API's types.
std::string KindName(std::string_view type) {
  if (type == "enumeration") return "enum";
  if (type == "integer") return "number";
  return std::string(type);
}

// "61.1.100" from a library's packed version number.
std::string Version(unsigned packed) {
  // The major number lies above bit 16, then come a byte for the minor and a byte for the micro:
  // 0x3D0164 gives 61, 1 and 100.
  return std::to_string(packed >> 16) + "." + std::to_string((packed >> 8) & 0xFF) + "." +
         std::to_string(packed & 0xFF);
}

std::string Pad(std::string text, size_t width) {
  // Longer text is left whole, so it pushes the rest of its row to the right rather than losing
  // characters.
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// Breaks a list of values after its commas so that no line passes `width`
// columns; continuation lines start at `indent`.
std::string Wrapped(const std::string& text, size_t indent, size_t width) {
  std::string out;
  // The caller has already filled the line up to indent, so the first line counts from there too.
  size_t column = indent;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(", ", start);
    end = end == std::string::npos ? text.size() : end + 2;
    const std::string piece = text.substr(start, end - start);
    // The first test keeps a piece too long for any line from leaving an empty line before it. The
    // comma and space count as well: at column 100 with a width of 110, a nine-letter value plus
    // ", " makes 111 and moves down.
    if (column > indent && column + piece.size() > width) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      // Appended in two steps: GCC 12 at -O3 with fortified functions
      // warns falsely of an overlap in "\n" + std::string(indent, ' ').
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    }
    out += piece;
    column += piece.size();
    start = end;
  }
  return out;
}

}  // namespace

std::string VersionText() {
  std::string text = "vumara " VUMARA_VERSION "\n";
  text += "control: the vumara2.dll " VUMARA_VERSION
          ".0 control (type library OrqVUMARA2Lib 2.0, records version 0x0800)\n";
  // The CLI11 and nlohmann-json versions are macros fixed when this is compiled, while libpng and
  // FFmpeg are asked through calls into the libraries in use.
  text += "built with: CLI11 " CLI11_VERSION ", nlohmann-json " + std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." +
          std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." + std::to_string(NLOHMANN_JSON_VERSION_PATCH) +
          ", libpng " + std::string(png_get_libpng_ver(nullptr)) + "\n";
  text += "audio: FFmpeg " + std::string(av_version_info()) + " (libavformat " + Version(avformat_version()) +
          ", libavcodec " + Version(avcodec_version()) + ", libavutil " + Version(avutil_version()) + ")\n";
  text += "video: encoded in process by the same FFmpeg libraries\n";
  return text;
}

std::string PropertiesText() {
  size_t nameWidth = 0;
  for (const vumara::PropertyInfo& row : vumara::Properties()) nameWidth = std::max(nameWidth, row.name.size());
  nameWidth += 2;
  const std::string indent(nameWidth, ' ');
  std::string text = Pad("PROPERTY", nameWidth) + Pad("TYPE", 9) + Pad("DEFAULT", 18) + "VALUES\n";
  for (const vumara::PropertyInfo& row : vumara::Properties()) {
    std::string values(row.accepts);
    if (!row.unit.empty()) values = std::string(row.unit) + ": " + values;
    // 27 is the 9 and 18 of the two columns before the values, so wrapped lines start under
    // VALUES. With a nameWidth of 22 that is column 49, which leaves 61 characters.
    text += Pad(std::string(row.name), nameWidth) + Pad(KindName(row.type), 9) +
            Pad(vumara::FormatValue(row, row.defaultValue), 18) + Wrapped(values, nameWidth + 27, 110) + "\n";
    text += indent + std::string(row.meaning);
    if (row.readOnly) text += "; read-only";
    text += "\n";
  }
  text +=
      "\nSet them with --set Name=Value (names and enumerators in any case; booleans as true/false, yes/no,\n"
      "on/off, 1, 0 or -1), from a record or look text with --props FILE, or from a named look with --look NAME.\n"
      "Colours also take #rgb, CSS names (orange, rebeccapurple) and the control's &H00BBGGRR; 0x is read as\n"
      "0x00BBGGRR (with a warning where ffmpeg's 0xRRGGBB would differ) unless --hex-colours ffmpeg is given.\n";
  return text;
}

}  // namespace vumara::app
