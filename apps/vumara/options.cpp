#include "apps/vumara/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "apps/vumara/property_names.h"
#include "apps/vumara/record_command.h"
#include "apps/vumara/video_sink.h"

namespace vumara::app {
namespace {

constexpr int32_t kMaxSide = 8192;

std::optional<int32_t> WholeNumber(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A positive decimal such as 12.5 or 119.88, as an exact fraction. The
// television rates are N*1000/1001 written to a few decimals (23.976, 29.97,
// 59.94, 119.88): a decimal that N*1000/1001 rounds to at its own number of
// decimals is taken as that rate, as video tools take it.
std::optional<FrameRate> DecimalFrameRate(std::string_view text) {
  const size_t point = text.find('.');
  if (point == std::string_view::npos || point == 0 || point + 1 >= text.size()) return std::nullopt;
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = text.substr(point + 1);
  if (fraction.size() > 6) return std::nullopt;
  const auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(whole) || !digits(fraction) || whole.size() > 4) return std::nullopt;
  int64_t scale = 1;
  for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  const int64_t scaled = std::stoll(std::string(whole)) * scale + std::stoll(std::string(fraction));
  if (scaled <= 0 || scaled > 1000 * scale) return std::nullopt;     // beyond the range said in the error
  const int64_t n = (scaled * 1001 + 500 * scale) / (1000 * scale);  // the nearest N
  const int64_t rounded = (n * 1000 * scale * 2 + 1001) / (1001 * 2);
  if (scaled % scale != 0 && rounded == scaled) return FrameRate{static_cast<int32_t>(n * 1000), 1001};
  const int64_t divisor = std::gcd(scaled, scale);
  return FrameRate{static_cast<int32_t>(scaled / divisor), static_cast<int32_t>(scale / divisor)};
}

}  // namespace

bool ValidSize(SIZEL size) { return size.cx >= 1 && size.cy >= 1 && size.cx <= kMaxSide && size.cy <= kMaxSide; }

std::optional<SIZEL> ParseSize(const std::string& text, std::string* error) {
  const size_t x = text.find('x');
  if (x != std::string::npos) {
    const auto w = WholeNumber(std::string_view(text).substr(0, x));
    const auto h = WholeNumber(std::string_view(text).substr(x + 1));
    if (w && h && ValidSize(SIZEL{*w, *h})) return SIZEL{*w, *h};
  }
  *error = "--size takes WIDTHxHEIGHT with sides of 1 to " + std::to_string(kMaxSide) + " pixels, not \"" + text + "\"";
  return std::nullopt;
}

std::optional<FrameRate> ParseFrameRate(const std::string& text, std::string* error) {
  std::optional<FrameRate> rate;
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    const auto num = WholeNumber(std::string_view(text).substr(0, slash));
    const auto den = WholeNumber(std::string_view(text).substr(slash + 1));
    if (num && den && *num > 0 && *den > 0) rate = FrameRate{*num, *den};
  } else if (const auto whole = WholeNumber(text)) {
    if (*whole > 0) rate = FrameRate{*whole, 1};
  } else {
    rate = DecimalFrameRate(text);
  }
  if (rate && static_cast<double>(rate->num) / rate->den <= 1000.0) return rate;
  *error =
      "--fps takes a frame rate above 0 and at most 1000, such as 30, 12.5, 29.97 or 30000/1001, not \"" + text + "\"";
  return std::nullopt;
}

std::optional<OutputKind> ClassifyOutput(const std::string& output, bool has_at, std::string* error) {
  if (output.empty()) {
    *error = "no output given (-o FILE.mp4, -o FILE.png --at SECONDS, or -o DIRECTORY/)";
    return std::nullopt;
  }
  std::optional<OutputKind> kind;
  if (output.find('%') != std::string::npos) {
    if (!ValidFramePattern(output) || !EndsWith(output, ".png")) {
      *error = "a frame pattern holds one %d (or %05d) and ends in .png, not \"" + output + "\"";
      return std::nullopt;
    }
    kind = OutputKind::kSequence;
  } else if (IsDirectory(output) || EndsWith(output, "/")) {
    kind = OutputKind::kSequence;
  } else if (EndsWith(output, ".mp4") || EndsWith(output, ".mkv")) {
    kind = OutputKind::kVideo;
  } else if (EndsWith(output, ".png")) {
    if (!has_at) {
      *error = "a single .png needs --at SECONDS (or use a pattern such as frames/%05d.png)";
      return std::nullopt;
    }
    kind = OutputKind::kStill;
  } else {
    *error = "cannot tell what to write from \"" + output + "\" (use .mp4, .mkv, .png with --at, or a directory)";
    return std::nullopt;
  }
  if (has_at && kind != OutputKind::kStill) {
    *error = "--at makes a still picture; give a .png output for it";
    return std::nullopt;
  }
  return kind;
}

int Fail(const std::string& cause) {
  std::fprintf(stderr, "vumara: %s\n", cause.c_str());
  return 1;
}

bool LoadClip(const ControlOptions& options, AudioClip* clip, std::string* error) {
  constexpr int32_t kMaxBlock = 1 << 20;
  if (options.block < 1 || options.block > kMaxBlock) {
    *error = "--block takes 1 to " + std::to_string(kMaxBlock) + " samples, not " + std::to_string(options.block);
    return false;
  }
  if (options.audio.empty()) {
    *clip = DemoClip();
  } else if (!LoadAudio(options.audio, clip, error)) {
    return false;
  }
  if (clip->frames() < options.block) {
    *error = "the audio is shorter than one block of " + std::to_string(options.block) + " samples";
    return false;
  }
  return true;
}

bool ConfigureControl(CVumara2& control, const std::string& props, const std::vector<std::string>& sets,
                      std::string* error) {
  if (!props.empty() && !LoadRecordFile(control, props, error)) return false;
  for (const std::string& setting : sets) {
    if (!ApplySetting(control, setting, error)) return false;
  }
  return true;
}

}  // namespace vumara::app
