/*
 * Turns the text of command-line options into checked values, then uses them to open the audio and
 * build the control. The parsers share one convention: an empty optional, null or false means
 * failure, with a cause written to the caller's error string, which Fail can later print as one
 * line. OpenClip checks the block length and times before it asks RangeOf for the range, because
 * RangeOf discards parse errors. ConfiguredControl applies a saved record and then passes each
 * setting through ParseSetting, so the settings override the record.
 */
#include "apps/vumara/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/vumara/colours.h"
#include "apps/vumara/look_text.h"
#include "apps/vumara/record_command.h"
#include "apps/vumara/video_sink.h"

namespace vumara::app {

namespace {

constexpr int32_t kMaxSide = 8192;

// The whole text must be consumed, so "640 " and "12.5" fail, as do an empty text and a value past
// 32 bits. A leading minus does parse, so callers check the sign or range themselves.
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

// Only the text is lowered, so `suffix` must already be in lower case.
bool EndsWithNoCase(const std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i]) return false;
  }
  return true;
}

// stat follows symbolic links, so a link to a directory counts. A path that does not exist gives
// false.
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
  // With at most 6 decimals here and 4 whole digits below, `scaled` stays under 10^10. The
  // products with 1001 then fit 64 bits and std::stoll cannot overflow.
  if (fraction.size() > 6) return std::nullopt;
  const auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(whole) || !digits(fraction) || whole.size() > 4) return std::nullopt;
  int64_t scale = 1;
  for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  const int64_t scaled = std::stoll(std::string(whole)) * scale + std::stoll(std::string(fraction));
  if (scaled <= 0 || scaled > 1000 * scale) return std::nullopt;     // beyond the range said in the error
  // For 29.97, scale is 100 and scaled 2997, so n = (2999997 + 50000) / 100000 = 30. Going back,
  // 30000/1001 rounds to 2997 at two decimals, which matches, and the rate becomes 30000/1001. For
  // 12.5, n is 13 but rounds back to 130 rather than 125, so the plain fraction 25/2 is used.
  const int64_t n = (scaled * 1001 + 500 * scale) / (1000 * scale);  // the nearest N
  const int64_t rounded = (n * 1000 * scale * 2 + 1001) / (1001 * 2);
  // The remainder test keeps a rate written with a zero fraction whole: 30000/1001 at one decimal
  // also rounds to 30.0, so without it "30.0" would turn into 30000/1001.
  if (scaled % scale != 0 && rounded == scaled) return FrameRate{static_cast<int32_t>(n * 1000), 1001};
  const int64_t divisor = std::gcd(scaled, scale);
  return FrameRate{static_cast<int32_t>(scaled / divisor), static_cast<int32_t>(scale / divisor)};
}

}  // namespace

bool ValidSize(PixelSize size) { return size.cx >= 1 && size.cy >= 1 && size.cx <= kMaxSide && size.cy <= kMaxSide; }

std::optional<PixelSize> ParseSize(const std::string& text, std::string* error) {
  // Splits at the first lower-case x. A second one stays in the height and makes it fail, as in
  // "640x360x2".
  const size_t x = text.find('x');
  if (x != std::string::npos) {
    const auto w = WholeNumber(std::string_view(text).substr(0, x));
    const auto h = WholeNumber(std::string_view(text).substr(x + 1));
    if (w && h && ValidSize(PixelSize{*w, *h})) return PixelSize{*w, *h};
  }
  *error = "--size takes WIDTHxHEIGHT with sides of 1 to " + std::to_string(kMaxSide) + " pixels, not \"" + text + "\"";
  return std::nullopt;
}

// The form is chosen by what the text holds: a slash means a fraction, a text that is wholly an
// integer a whole rate, and the rest is tried as a decimal. A zero or negative number leaves
// `rate` empty and so ends at the shared error below.
std::optional<FrameRate> ParseFrameRate(const std::string& text, std::string* error) {
  std::optional<FrameRate> rate;
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    const auto num = WholeNumber(std::string_view(text).substr(0, slash));
    const auto den = WholeNumber(std::string_view(text).substr(slash + 1));
    // The fraction is kept as typed, not reduced: "60/2" stays 60/2.
    if (num && den && *num > 0 && *den > 0) rate = FrameRate{*num, *den};
  } else if (const auto whole = WholeNumber(text)) {
    if (*whole > 0) rate = FrameRate{*whole, 1};
  } else {
    rate = DecimalFrameRate(text);
  }
  // Dividing as doubles keeps the limit exact for fractions: 2001/2 is 1000.5 and is refused,
  // where integer division would give 1000 and let it pass.
  if (rate && static_cast<double>(rate->num) / rate->den <= 1000.0) return rate;
  *error =
      "--fps takes a frame rate above 0 and at most 1000, such as 30, 12.5, 29.97 or 30000/1001, not \"" + text + "\"";
  return std::nullopt;
}

// The order of the tests decides between overlapping cases. A named format wins over any name, so
// "-f mp4" with a .png name is still a video, and "-" is looked at before the name is searched for
// a pattern or an extension.
std::optional<OutputKind> ClassifyOutput(const std::string& output, bool has_at, const std::string& format,
                                         std::string* error) {
  if (output.empty()) {
    *error = "no output given (-o FILE.mp4, -o FILE.png --at SECONDS, or -o DIRECTORY/)";
    return std::nullopt;
  }
  std::optional<OutputKind> kind;
  if (!format.empty()) {
    kind = OutputKind::kVideo;
  } else if (output == "-") {
    if (!has_at) {
      *error = "a video to standard output needs its container named (-f mp4, -f matroska ...)";
      return std::nullopt;
    }
    kind = OutputKind::kStill;
  } else if (output.find('%') != std::string::npos) {
    if (!ValidFramePattern(output) || !EndsWithNoCase(output, ".png")) {
      *error = "a frame pattern holds one %d (or %05d) and ends in .png, not \"" + output + "\"";
      return std::nullopt;
    }
    kind = OutputKind::kSequence;
  } else if (IsDirectory(output) || EndsWith(output, "/")) {
    kind = OutputKind::kSequence;
  } else if (!ContainerForName(output).empty()) {
    kind = OutputKind::kVideo;
  } else if (EndsWithNoCase(output, ".png") || has_at) {
    // --at makes a PNG whatever the name (a FIFO, a device).
    if (!has_at) {
      *error = "a single .png needs --at SECONDS (or use a pattern such as frames/%05d.png)";
      return std::nullopt;
    }
    kind = OutputKind::kStill;
  } else {
    *error = "cannot tell what to write from \"" + output + "\" (use " + ContainerExtensions() +
             ", -f FORMAT, .png with --at, or a directory)";
    return std::nullopt;
  }
  // Catches --at combined with a format, pattern, directory or container name, as in "clip.mp4
  // --at 3", since the branches above settle those kinds without looking at `has_at`.
  if (has_at && kind != OutputKind::kStill) {
    *error = "--at makes a still picture; give a .png output for it";
    return std::nullopt;
  }
  return kind;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, 0
// when it is none (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a cut sequence).
size_t Utf8Length(std::string_view text) {
  // Reads the first byte without a check, so `text` must not be empty.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  // These bounds apply to the second byte alone. Four lead bytes narrow them, which is what shuts
  // out overlong forms, surrogates and code points past the end; later bytes take the full 80 to
  // BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size test must come first, as it guards the reads of the bytes after the lead.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == '\n' || c == '\t' || c == '\r') {
      out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
      ++i;
      continue;
    }
    // What reaches this point below 0x80 is a control character or DEL, and goes out as hex: 0x1B
    // becomes \x1b. A malformed sequence gives up one byte at a time, so decoding resumes at the
    // very next byte.
    const size_t length = c < 0x80 ? 0 : Utf8Length(text.substr(i));
    if (length == 0) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
      continue;
    }
    // U+0080 .. U+009F, the C1 controls, which some terminals obey.
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (c == 0xC2 && second < 0xA0) {
      out += "\\u00";
      out += kHex[second >> 4];
      out += kHex[second & 15];
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

int Fail(const std::string& cause) {
  // The cause is passed as an argument, not as the format, so a % in a file name prints as it
  // stands.
  std::fprintf(stderr, "vumara: %s\n", Printable(cause).c_str());
  return 1;
}

void Warning(const std::string& text) { std::fprintf(stderr, "vumara: warning: %s\n", Printable(text).c_str()); }

namespace {

// Digits only, at least one; the value of those digits.
std::optional<double> Digits(std::string_view text) {
  // Fifteen digits stay below 2^53, so the double holds the number exactly.
  if (text.empty() || text.size() > 15) return std::nullopt;
  double value = 0.0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10.0 + (c - '0');
  }
  return value;
}

// "SS" or "SS.fraction" (digits on both sides of the point).
std::optional<double> SecondsField(std::string_view text) {
  const size_t point = text.find('.');
  const auto whole = Digits(text.substr(0, point));
  if (!whole) return std::nullopt;
  if (point == std::string_view::npos) return whole;
  const std::string_view fraction = text.substr(point + 1);
  if (!Digits(fraction)) return std::nullopt;
  // The fraction is read as text after "0." because its leading zeros count: "2.05" is 2 + 0.05,
  // while the value of the digits alone would be 5. The Digits test above leaves no sign or
  // exponent for std::stod to accept.
  return *whole + std::stod("0." + std::string(fraction));
}

}  // namespace

std::optional<double> ParseTime(const std::string& text, std::string* error) {
  std::vector<std::string_view> fields;
  std::string_view rest = text;
  // Cuts at each colon, and the push after the loop adds the last field. "1:30" gives "1" and
  // "30"; "1:" gives an empty last field, which SecondsField refuses.
  for (size_t colon; (colon = rest.find(':')) != std::string_view::npos; rest = rest.substr(colon + 1)) {
    fields.push_back(rest.substr(0, colon));
  }
  fields.push_back(rest);
  std::optional<double> seconds;
  // A lone field has no upper bound of 60, so "90" is a minute and a half. More than three fields
  // match neither branch and leave `seconds` empty.
  if (fields.size() == 1) {
    seconds = SecondsField(fields[0]);
  } else if (fields.size() <= 3) {
    const auto secs = SecondsField(fields.back());
    const auto minutes = Digits(fields[fields.size() - 2]);
    const auto hours = fields.size() == 3 ? Digits(fields[0]) : std::optional<double>(0.0);
    // Past the first field each one counts within the next: 1:75 is a slip.
    const bool in_range = secs && *secs < 60.0 && minutes && (fields.size() == 2 || *minutes < 60.0);
    // "01:02:03.250" gives 3600 + 120 + 3.25 = 3723.25. The first field may run past 59, so
    // "90:00" is 5400 seconds.
    if (in_range && hours) seconds = *hours * 3600.0 + *minutes * 60.0 + *secs;
  }
  if (!seconds) {
    *error = "takes seconds (90, 2.5) or [HH:]MM:SS[.mmm] (1:30, 01:02:03.250), not \"" + text + "\"";
  } else if (*seconds > kMaxTimeSeconds) {
    *error =
        "takes a time of at most " + std::to_string(static_cast<int64_t>(kMaxTimeSeconds)) + " s, not \"" + text + "\"";
    seconds.reset();
  }
  return seconds;
}

// Parse errors are dropped here: a bad start reads as 0 and a bad duration as none. Values that
// have not been through ParseTime must be checked first, as OpenClip does.
AudioRange RangeOf(const ControlOptions& options) {
  std::string ignored;
  AudioRange range;
  if (!options.start.empty()) range.start = ParseTime(options.start, &ignored).value_or(0.0);
  if (!options.duration.empty()) range.duration = ParseTime(options.duration, &ignored);
  return range;
}

double StartSeconds(const ControlOptions& options) { return RangeOf(options).start; }

std::string ShorterThanABlock(int32_t block_frames) {
  return "the audio is shorter than one block of " + std::to_string(block_frames) + " samples";
}

std::unique_ptr<AudioStream> OpenClip(const ControlOptions& options, std::string* error, const AudioOpener& open) {
  constexpr int32_t kMaxBlock = 1 << 20;
  if (options.block < 1 || options.block > kMaxBlock) {
    *error = "--block takes 1 to " + std::to_string(kMaxBlock) + " samples, not " + std::to_string(options.block);
    return nullptr;
  }
  for (const auto& [name, text] : {std::pair{"--start", &options.start}, std::pair{"--duration", &options.duration}}) {
    // ParseTime's cause begins with "takes", so the option's name is put in front of it to make a
    // full sentence.
    if (!text->empty() && !ParseTime(*text, error)) {
      *error = std::string(name) + " " + *error;
      return nullptr;
    }
  }
  const AudioRange range = RangeOf(options);
  // Zero is a valid time for --start and so passes ParseTime; a length of zero has to be refused
  // separately.
  if (range.duration && !(*range.duration > 0.0)) {
    *error = "--duration takes a length above 0, not \"" + options.duration + "\"";
    return nullptr;
  }
  bool unasked = false;
  const std::string input = ChosenInput(options, &unasked);
  // The note waits until the option values have passed, so a usage error is not preceded by talk
  // of the demo.
  if (unasked) DemoNote();
  std::unique_ptr<AudioStream> stream = open(input, range, error);
  return stream ? PickChannels(std::move(stream), options.channels) : nullptr;
}

void DemoNote() {
  std::fprintf(stderr,
               "vumara: no input named: drawing the built-in demo (name a file, pipe audio in, or give --demo)\n");
}

// An empty result stands for the demo. `*unasked` turns true only when neither --demo nor a file
// was given and UnnamedInput came back empty.
std::string ChosenInput(const ControlOptions& options, bool* unasked) {
  *unasked = false;
  if (options.demo) return "";  // the usage check refuses --demo with an input
  if (!options.audio.empty()) return options.audio;
  std::string input = UnnamedInput();
  *unasked = input.empty();
  return input;
}

Gain GainOf(const ControlOptions& options) {
  // An explicit gain turns the default off even when it is 0, because the test is whether the
  // option is set: --gain 0 for a picture gives a fixed 0 dB. With --auto-gain as well, both are
  // passed on.
  const bool by_default = options.picture && !options.control_defaults && !options.gain;
  return Gain(options.gain.value_or(0.0), options.auto_gain || by_default);
}

bool ParseSetting(const std::string& setting, vumara::Property* property, int32_t* value, std::string* error,
                  std::string* warning) {
  // Splits at the first equals sign, so the value may itself contain one.
  const size_t eq = setting.find('=');
  if (eq == std::string::npos) {
    *error = "a setting is Name=Value, not \"" + setting + "\"";
    return false;
  }
  const std::string name = setting.substr(0, eq);
  std::string text = setting.substr(eq + 1);
  // Colours are rewritten by ColourText before the general parser sees them. An unknown name finds
  // no row, skips this step and gets its error from ParseValue.
  if (const vumara::PropertyInfo* row = vumara::FindProperty(name); row != nullptr && row->type == "colour") {
    std::string ignored;
    const std::optional<std::string> colour =
        ColourText(row->name, text, CurrentHexColours(), warning != nullptr ? warning : &ignored, error);
    if (!colour) return false;
    text = *colour;
  }
  const vumara::Status status = vumara::ParseValue(name, text, property, value);
  if (status) return true;
  *error = status.message();
  if (const vumara::PropertyInfo* row = vumara::FindProperty(name); row != nullptr && row->type == "colour") {
    *error += ColourSuggestion(text) + "; also #rgb, a CSS name (orange) or &H00BBGGRR";
  }
  if (vumara::FindProperty(name) == nullptr) *error += "; vumara properties lists them";
  return false;
}

std::unique_ptr<vumara::Control> ConfiguredControl(vumara::ManualTime* time, const std::string& props,
                                                   const std::vector<std::string>& sets, std::string* error,
                                                   std::function<void()> on_repaint) {
  // The qualifier matters: inside this namespace a plain ControlOptions would name the struct of
  // command-line options.
  vumara::ControlOptions options;
  options.time = time;
  options.window = false;
  options.onRepaint = std::move(on_repaint);
  vumara::Status status;
  std::unique_ptr<vumara::Control> control = vumara::Control::Create(options, &status);
  if (!control) {
    *error = status.message();
    return nullptr;
  }
  if (!props.empty()) {
    if (!ApplyLookFile(*control, props, error)) return nullptr;
  }
  // Settings are applied one by one, so a later one for the same property replaces an earlier one.
  // The first failure returns null and destroys the partly configured control. No warning string
  // is passed, so colour warnings are dropped here.
  for (const std::string& setting : sets) {
    vumara::Property property{};
    int32_t value = 0;
    if (!ParseSetting(setting, &property, &value, error)) return nullptr;
    if (!control->Set(property, value)) {
      *error = "the control refused " + setting;
      return nullptr;
    }
  }
  return control;
}

}  // namespace vumara::app
