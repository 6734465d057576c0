#include "embed/names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "control/property_table.h"

namespace vumara {
namespace {

// The public ids are the control's dispids, row for row.
#define VUMARA_SAME_ID(Name, Id, ...) static_assert(static_cast<int32_t>(Property::Name) == Id);
VUMARA_PROPERTIES(VUMARA_SAME_ID)
#undef VUMARA_SAME_ID

constexpr std::string_view TypeName(PropertyKind kind) {
  switch (kind) {
    case PropertyKind::kColor:
      return "colour";
    case PropertyKind::kBool:
      return "boolean";
    case PropertyKind::kEnum:
      return "enumeration";
    case PropertyKind::kLong:
      break;
  }
  return "integer";
}

// The public descriptions, made once from the control's own table.
struct Catalogue {
  Catalogue() {
    for (const vumara::PropertyRow& row : kProperties) {
      std::vector<EnumeratorInfo>& names = enumerators.emplace_back();
      for (const Enumerator& e : row.enumerators) names.push_back({e.name, e.value});
    }
    for (size_t i = 0; i < kPropertyCount; ++i) {
      const vumara::PropertyRow& row = kProperties[i];
      const StoredRange range = StoredRangeOf(row);
      infos.push_back(PropertyInfo{row.name, static_cast<Property>(row.dispid), TypeName(row.kind), row.defaultValue,
                                   range.low, range.high, enumerators[i], row.unit, row.meaning, row.readOnly});
    }
  }
  std::vector<std::vector<EnumeratorInfo>> enumerators;
  std::vector<PropertyInfo> infos;
};

const Catalogue& TheCatalogue() {
  static const Catalogue catalogue;
  return catalogue;
}

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Edits between two names, letters compared without case.
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same =
          std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > (uint64_t{1} << 40)) {
    return std::nullopt;
  }
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

}  // namespace

std::span<const PropertyInfo> Properties() { return TheCatalogue().infos; }

const PropertyInfo* FindProperty(std::string_view name) {
  for (const PropertyInfo& info : Properties()) {
    if (SameLetters(info.name, name)) return &info;
  }
  return nullptr;
}

namespace embed {

std::string UnknownPropertyMessage(std::string_view name) {
  const PropertyInfo* nearest = nullptr;
  size_t best = 4;  // suggest only names a few edits away
  for (const PropertyInfo& info : Properties()) {
    const size_t d = Distance(name, info.name);
    if (d < best) {
      best = d;
      nearest = &info;
    }
  }
  std::string message = "no property is called \"" + std::string(name) + "\"";
  if (nearest != nullptr) message += " (did you mean " + std::string(nearest->name) + "?)";
  return message;
}

std::optional<int32_t> ParsePropertyValue(const PropertyInfo& property, std::string_view text, std::string* error) {
  const std::string name(property.name);
  if (property.type == "boolean") {
    for (std::string_view yes : {"true", "yes", "on", "1", "-1"}) {
      if (SameLetters(text, yes)) return VARIANT_TRUE;
    }
    for (std::string_view no : {"false", "no", "off", "0"}) {
      if (SameLetters(text, no)) return VARIANT_FALSE;
    }
    *error = name + " takes true or false (yes/no, on/off, 1/0/-1), not \"" + std::string(text) + "\"";
    return std::nullopt;
  }
  if (property.type == "colour" && !text.empty() && text[0] == '#') {
    uint32_t rgb = 0;
    const auto [end, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), rgb, 16);
    if (text.size() != 7 || ec != std::errc() || end != text.data() + text.size()) {
      *error = name + " takes a colour as #RRGGBB or 0x00BBGGRR, not \"" + std::string(text) + "\"";
      return std::nullopt;
    }
    return static_cast<int32_t>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
  }
  for (const EnumeratorInfo& e : property.enumerators) {
    if (SameLetters(e.name, text)) return e.value;
  }
  const std::optional<int64_t> number = ParseInteger(text);
  if (!number) {
    *error =
        name + " takes " +
        (property.enumerators.empty() ? std::string("a whole number") : std::string("an enumerator name or a number")) +
        ", not \"" + std::string(text) + "\"";
    return std::nullopt;
  }
  const int64_t low = property.type == "colour" ? 0 : INT32_MIN;
  const int64_t high = property.type == "colour" ? UINT32_MAX : INT32_MAX;
  if (*number < low || *number > high) {
    *error = std::string(text) + " is too large for " + name + " (" + std::to_string(low) + " to " +
             std::to_string(high) + ")";
    return std::nullopt;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(*number));
}

std::string FormatPropertyValue(const PropertyInfo& property, int32_t value) {
  char text[32];
  if (property.type == "boolean") return value != 0 ? "true" : "false";
  if (property.type == "colour") {
    const auto bits = static_cast<uint32_t>(value);
    if ((bits & 0xFF000000u) != 0) {
      std::snprintf(text, sizeof text, "0x%08X", bits);
    } else {
      std::snprintf(text, sizeof text, "#%02X%02X%02X", bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF);
    }
    return text;
  }
  for (const EnumeratorInfo& e : property.enumerators) {
    if (e.value == value) return std::string(e.name);
  }
  return std::to_string(value);
}

bool ReadFileUpTo(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    *error = "cannot read \"" + path + "\": it is a directory";
    return false;
  }
  bytes->assign(limit + 1, 0);
  size_t got = 0;
  while (got < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int cause = errno;
      close(fd);
      *error = "cannot read \"" + path + "\": " + std::strerror(cause);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got > limit) {
    *error = "\"" + path + "\" is larger than a record of " + std::to_string(limit) + " bytes";
    return false;
  }
  bytes->resize(got);
  return true;
}

bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  struct stat st {};
  const bool regular = stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  std::string temp;
  int fd = -1;
  if (regular) {
    // A new file under a name no one can guess or plant a link at; the
    // rename then replaces the target whole.
    const std::filesystem::path target(path);
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    std::string hidden(1, '.');
    hidden += target.filename().string();
    hidden += '.';
    std::random_device random;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
      temp = dir / (hidden + suffix);
      fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
  } else {
    fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    *error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<size_t>(n);
  }
  const int cause = put == bytes.size() ? 0 : errno;
  const bool closed = close(fd) == 0;
  if (put != bytes.size() || !closed) {
    if (regular) unlink(temp.c_str());
    *error = "cannot write \"" + path + "\": " + std::strerror(cause != 0 ? cause : EIO);
    return false;
  }
  if (regular && rename(temp.c_str(), path.c_str()) != 0) {
    const int failed = errno;
    unlink(temp.c_str());
    *error = "cannot write \"" + path + "\": " + std::strerror(failed);
    return false;
  }
  return true;
}

}  // namespace embed
}  // namespace vumara
