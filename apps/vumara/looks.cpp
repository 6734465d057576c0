/*
 * Finds property record files by name in one directory. LooksDirectory picks that directory anew
 * on each call, LookNames lists the stems of the entries with the look extension, and LookFile
 * matches a requested name against that list and rebuilds the path. Nothing is cached, so a
 * changed environment or directory shows on the next call.
 */
#include "apps/vumara/looks.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "vumara/vumara.h"

namespace vumara::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLookExtension = ".vumara";

// Where the looks are: VUMARA_LOOKS when set; else share/vumara/looks beside
// the installed program; else the looks/ of the source tree it was built
// from.
fs::path LooksDirectory() {
  // An empty variable counts as unset. A set one is returned without looking at the disk, so a
  // wrong path gives an empty list, not the next choice.
  if (const char* dir = std::getenv("VUMARA_LOOKS"); dir != nullptr && *dir != 0) return dir;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Two parents up from the program: /usr/bin/vumara gives /usr/share/vumara/looks.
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
  // With ec passed, a directory that cannot be opened yields an empty range instead of an
  // exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(LooksDirectory(), ec)) {
    if (entry.path().extension() == kLookExtension) names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> LookFile(std::string_view name, std::string* error) {
  const std::vector<std::string> names = LookNames();
  for (const std::string& look : names) {
    // The path takes the spelling found on disk, not the one typed, as file names may be case
    // sensitive.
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

}  // namespace vumara::app
