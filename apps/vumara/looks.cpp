/*
 * Finds look files by name and adapts bars to a narrow picture. LookNames lists the look directory
 * and LookFile searches that list, so both see the same looks. The directory is worked out and
 * read again on each call; nothing is cached. FitDefaultLook touches no files and changes just the
 * control's line count and spacing.
 */
#include "apps/vumara/looks.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "apps/vumara/options.h"
#include "apps/vumara/warnings.h"
#include "vumara/vumara.h"

namespace vumara::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLookExtension = ".vumara";

// Where the looks are: VUMARA_LOOKS when set; else share/vumara/looks beside
// the installed program; else the looks/ of the source tree it was built
// from.
fs::path LooksDirectory() {
  // An empty variable counts as unset. A set one is taken without a look at whether the directory
  // exists.
  if (const char* dir = std::getenv("VUMARA_LOOKS"); dir != nullptr && *dir != 0) return dir;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Two levels up from the program: /usr/bin/vumara leads to /usr/share/vumara/looks.
    const fs::path installed = self.parent_path().parent_path() / "share" / "vumara" / "looks";
    if (fs::is_directory(installed, ec)) return installed;
  }
  return VUMARA_SOURCE_LOOKS;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::vector<std::string> LookNames() {
  std::vector<std::string> names;
  std::error_code ec;
  // With `ec` given, a directory that cannot be opened yields no entries, and the list comes back
  // empty.
  for (const fs::directory_entry& entry : fs::directory_iterator(LooksDirectory(), ec)) {
    if (entry.path().extension() == kLookExtension) names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> LookFile(std::string_view name, std::string* error) {
  const std::vector<std::string> names = LookNames();
  for (const std::string& look : names) {
    // The path is built from the name as the file spells it, not as the user typed it, since file
    // names may be case-sensitive.
    if (SameIgnoringCase(look, name)) return (LooksDirectory() / (look + std::string(kLookExtension))).string();
  }
  std::string list;
  std::vector<std::string_view> views;
  for (const std::string& look : names) {
    list += (list.empty() ? "" : ", ") + look;
    views.push_back(look);
  }
  *error = "no look called \"" + std::string(name) + "\"" + vumara::DidYouMean(name, views) +
           (list.empty() ? "; no looks are installed" : "; the looks are " + list);
  return std::nullopt;
}

void FitDefaultLook(vumara::Control& control, int32_t width, const std::vector<std::string>& sets) {
  for (const std::string& setting : sets) {
    vumara::Property property{};
    int32_t value = 0;
    std::string ignored;
    // A setting that does not parse is passed over here and its message dropped.
    if (ParseSetting(setting, &property, &value, &ignored) &&
        (property == vumara::Property::LineCount || property == vumara::Property::LineInterval)) {
      return;
    }
  }
  if (BarWidth(control, width) > 0) return;
  // Bars and gaps of a pixel each fill the width: n + (n - 1) * gap pixels.
  const int32_t gap = std::min(control.Get(vumara::Property::LineInterval), 1);
  // With width 80, no border and a gap of 1, inner is 78 and the count (78 + 1) / 2 = 39: 39 bars
  // and 38 gaps take 77 pixels. The count never falls below 1.
  const int64_t inner = width - 2 - 2 * static_cast<int64_t>(control.Get(vumara::Property::BorderWidth));
  (void)control.Set(vumara::Property::LineInterval, gap);
  (void)control.Set(vumara::Property::LineCount, static_cast<int32_t>(std::max<int64_t>((inner + gap) / (1 + gap), 1)));
}

}  // namespace vumara::app
