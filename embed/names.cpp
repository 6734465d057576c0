#include "embed/names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "control/persistence.h"
#include "control/property_map.h"
#include "control/property_table.h"
#include "control/property_text.h"
#include "render/line_types.h"
#include "vumara/vumara_c.h"

namespace vumara {
namespace {

// The public ids, of C++ and of C, are the control's dispids, row for row ...
#define VUMARA_SAME_ID(Name, Id, ...)                         \
  static_assert(static_cast<int32_t>(Property::Name) == Id); \
  static_assert(static_cast<int32_t>(VUMARA_PROPERTY_##Name) == Id);
VUMARA_PROPERTIES(VUMARA_SAME_ID)
#undef VUMARA_SAME_ID

// ... and neither enumeration has an id of its own: a switch with one case
// per row and no default does not compile while an enumerator lacks its row.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr bool IsPropertyRow(Property property) {
  switch (property) {
#define VUMARA_ROW_CASE(Name, ...) \
  case Property::Name:             \
    return true;
    VUMARA_PROPERTIES(VUMARA_ROW_CASE)
#undef VUMARA_ROW_CASE
  }
  return false;
}
constexpr bool IsPropertyRow(vumara_property property) {
  switch (property) {
#define VUMARA_ROW_CASE(Name, ...) \
  case VUMARA_PROPERTY_##Name:     \
    return true;
    VUMARA_PROPERTIES(VUMARA_ROW_CASE)
#undef VUMARA_ROW_CASE
  }
  return false;
}
#pragma GCC diagnostic pop
static_assert(IsPropertyRow(Property::BackColor) && IsPropertyRow(VUMARA_PROPERTY_BackColor));

// The C interface's record buffers hold what Save writes.
static_assert(VUMARA_RECORD_SIZE == persist::kRecordSize);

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
    for (const vumara::PropertyRow& row : kProperties) accepts.push_back(property_text::AcceptedValues(row));
    for (size_t i = 0; i < kPropertyCount; ++i) {
      const vumara::PropertyRow& row = kProperties[i];
      const StoredRange range = StoredRangeOf(row);
      infos.push_back(PropertyInfo{row.name, static_cast<Property>(row.dispid), TypeName(row.kind), row.defaultValue,
                                   range.low, range.high, enumerators[i], row.unit, row.meaning, row.readOnly,
                                   accepts[i], persist::RecordHolds(row.dispid)});
    }
  }
  std::vector<std::vector<EnumeratorInfo>> enumerators;
  std::vector<std::string> accepts;
  std::vector<PropertyInfo> infos;
};

const Catalogue& TheCatalogue() {
  static const Catalogue catalogue;
  return catalogue;
}

}  // namespace

std::span<const PropertyInfo> Properties() { return TheCatalogue().infos; }

const PropertyInfo* FindProperty(std::string_view name) {
  const PropertyRow* row = property_text::FindProperty(name);
  if (row == nullptr) return nullptr;
  for (const PropertyInfo& info : Properties()) {
    if (static_cast<int32_t>(info.id) == row->dispid) return &info;
  }
  return nullptr;
}

Status ParseValue(std::string_view name, std::string_view text, Property* property, int32_t* value) {
  if (property == nullptr || value == nullptr) return Status::Error("the property or value pointer is null");
  const PropertyInfo* info = FindProperty(name);
  if (info == nullptr) {
    std::vector<std::string_view> names;
    for (const PropertyInfo& each : Properties()) names.push_back(each.name);
    return Status::Error("unknown property \"" + std::string(name) + "\"" + property_text::DidYouMean(name, names));
  }
  if (info->readOnly) return Status::Error(embed::ReadOnlyMessage(info->id));
  std::string error;
  const std::optional<int32_t> parsed =
      property_text::ParseValue(*FindPropertyRow(static_cast<int32_t>(info->id)), text, &error);
  if (!parsed) return Status::Error(std::move(error));
  *property = info->id;
  *value = *parsed;
  return {};
}

std::string FormatValue(const PropertyInfo& property, int32_t value) {
  const PropertyRow* row = FindPropertyRow(static_cast<int32_t>(property.id));
  return row != nullptr ? property_text::FormatValue(*row, value) : std::to_string(value);
}

bool DrawsBars(int32_t lineType) { return render::DrawsBars(lineType); }

std::string DidYouMean(std::string_view name, std::span<const std::string_view> candidates) {
  return property_text::DidYouMean(name, candidates);
}

namespace embed {

std::string ReadOnlyMessage(Property property) {
  const PropertyRow* row = FindPropertyRow(static_cast<int32_t>(property));
  return std::string(row != nullptr ? row->name : "the property") + " is read-only: it follows the audio's format";
}

bool ReadFileUpTo(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read record \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    *error = "cannot read record \"" + path + "\": it is a directory";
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
      *error = "cannot read record \"" + path + "\": " + std::strerror(cause);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got > limit) {
    *error =
        "\"" + path + "\" is not a property record: it is longer than a record's " + std::to_string(limit) + " bytes";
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
