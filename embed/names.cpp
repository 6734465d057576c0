#include "embed/names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <utility>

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
  // Built on the first call, and the language makes concurrent first calls wait for it. Spans and
  // pointers into it stay good until static destruction.
  static const Catalogue catalogue;
  return catalogue;
}

}  // namespace

std::span<const PropertyInfo> Properties() { return TheCatalogue().infos; }

const PropertyInfo* FindProperty(std::string_view name) {
  const PropertyRow* row = property_text::FindProperty(name);
  if (row == nullptr) return nullptr;
  // The text lookup yields a table row, so the description is found by comparing dispids. The
  // result points into the shared catalogue, and the caller does not own it.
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
  // Both outputs are written only past this point, so each failure leaves them as they were.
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
  // A directory can be opened read-only and would fail only at the read, so it gets its own
  // message here.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    *error = "cannot read record \"" + path + "\": it is a directory";
    return false;
  }
  // The extra byte tells a full file from one that is too long: with a limit of 162 the buffer is
  // 163, so 162 bytes read pass and 163 are refused.
  bytes->assign(limit + 1, 0);
  size_t got = 0;
  // A read may return less than was asked, as pipes often do, so this goes on until the end or a
  // full buffer.
  while (got < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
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
  // Cuts off the unused zeros; an empty file succeeds with no bytes. After a failed read or an
  // overlong file, *bytes still holds the working buffer.
  bytes->resize(got);
  return true;
}

namespace {

std::function<void(const std::string&)>& BeforeRename() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string Cause(const std::string& path, const std::string& why) { return "cannot write \"" + path + "\": " + why; }
std::string Cause(const std::string& path, int error) { return Cause(path, std::strerror(error)); }

// A descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Closes, telling whether the close succeeded.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    put += static_cast<size_t>(n);
  }
  return true;
}

// What the kernel resolved the path of `fd` to: the name under which that
// very file can be replaced. Checked against the file itself, so a name that
// changed meanwhile is never taken.
bool ResolvedName(int fd, const std::string& path, const struct stat& file, std::string* name) {
  char resolved[PATH_MAX + 1];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(self.c_str(), resolved, PATH_MAX);
  if (n > 0) {
    *name = std::string(resolved, static_cast<size_t>(n));
  } else if (realpath(path.c_str(), resolved) != nullptr) {  // no /proc
    *name = resolved;
  } else {
    return false;
  }
  struct stat named {};
  return stat(name->c_str(), &named) == 0 && SameFile(named, file);
}

// A new file in `dir`, made exclusively under a name no one can guess (never
// through a link planted there), with `mode`.
int CreateBeside(const std::string& dir, const std::string& base, mode_t mode, std::string* temp) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    *temp = dir + "/." + base + "." + suffix + ".part";
    const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes a file that is not a regular one (a device, a FIFO) where it is. A
// FIFO that no one reads is refused rather than waited for.
bool WriteInPlace(const std::string& path, const struct stat& found, const std::vector<uint8_t>& bytes,
                  std::string* error) {
  const bool fifo = S_ISFIFO(found.st_mode);
  Fd fd(open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0)));
  if (fd.get() < 0) {
    *error = fifo && errno == ENXIO ? Cause(path, "it is a FIFO that no one reads") : Cause(path, errno);
    return false;
  }
  struct stat opened {};
  if (fstat(fd.get(), &opened) != 0 || !SameFile(opened, found)) {
    *error = Cause(path, "it changed while it was being opened");
    return false;
  }
  if (fifo) fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  if (!WriteAll(fd.get(), bytes)) {
    *error = Cause(path, errno);
    return false;
  }
  if (!fd.Close()) {
    *error = Cause(path, errno);
    return false;
  }
  return true;
}

// What a record replaces: the file found at the path, if any, held open
// while the record is written, and the name the record is renamed onto.
struct Destination {
  Fd found;
  bool created = false;  // made here, for a link whose file did not exist yet
  struct stat file {};   // the file found
  std::string target;
  bool inPlace = false;  // no regular file: written where it is
};

// Finds what the path names. The kernel follows the links, as any program's
// open does, with its protections for links in shared directories.
bool FindDestination(const std::string& path, Destination* to, std::string* error) {
#ifdef O_PATH
  constexpr int kLookUp = O_PATH | O_CLOEXEC;
#else
  constexpr int kLookUp = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif
  to->found.Reset(open(path.c_str(), kLookUp));
  if (to->found.get() < 0 && errno == ENOENT) {
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // A link to a file that does not exist yet: the kernel creates the
      // file it names, and the record replaces it. A link whose file cannot
      // be made is refused, never replaced by a file of its own.
      to->found.Reset(open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
      if (to->found.get() < 0) {
        *error = Cause(path, std::string("cannot make the file the link names: ") + std::strerror(errno));
        return false;
      }
      to->created = true;
    } else {
      errno = ENOENT;
    }
  }
  if (to->found.get() < 0) {
    if (errno != ENOENT) {
      *error = Cause(path, errno);
      return false;
    }
    to->target = path;  // a new file
    return true;
  }
  if (fstat(to->found.get(), &to->file) != 0) {
    *error = Cause(path, errno);
    return false;
  }
  if (S_ISDIR(to->file.st_mode)) {
    *error = Cause(path, "it is a directory");
    return false;
  }
  to->inPlace = !S_ISREG(to->file.st_mode);
  if (!to->inPlace && !ResolvedName(to->found.get(), path, to->file, &to->target)) {
    *error = Cause(path, "cannot tell where it lies");
    return false;
  }
  return true;
}

// A file made here and left behind by a failure goes again, so a failure
// leaves what was there before: nothing.
void UndoCreated(const Destination& to) {
  struct stat now {};
  if (to.created && lstat(to.target.c_str(), &now) == 0 && SameFile(now, to.file)) unlink(to.target.c_str());
}

// Writes the bytes into a new file *temp beside the target, open in *out,
// synced to the disk, its status in *written. A replaced file's permissions
// are kept (set before anything is written); a new one gets what the umask
// leaves of 0666, as any file the user creates. A failure removes the file.
bool WriteTemporary(const std::string& path, const Destination& to, const std::vector<uint8_t>& bytes, Fd* out,
                    std::string* temp, struct stat* written, std::string* error) {
  const std::filesystem::path name(to.target);
  const std::string dir = name.has_parent_path() ? name.parent_path().string() : ".";
  const bool keep_mode = to.found.get() >= 0 && !to.created;
  out->Reset(CreateBeside(dir, name.filename().string(), keep_mode ? 0600 : 0666, temp));
  if (out->get() < 0) {
    *error = Cause(path, errno);
    return false;
  }
  const bool ok = (!keep_mode || fchmod(out->get(), to.file.st_mode & 0777) == 0) && WriteAll(out->get(), bytes) &&
                  fsync(out->get()) == 0 && fstat(out->get(), written) == 0;
  if (!ok) {
    const int cause = errno;
    unlink(temp->c_str());
    *error = Cause(path, cause);
    return false;
  }
  return true;
}

// What the rename put in place must be the file just written (still open,
// so no other file can have its number): a temporary swapped for a link or
// another file meanwhile would otherwise stand as the record. A link put
// there is taken away again; the file it names stays as it was.
bool PlacedIsWritten(const std::string& path, const std::string& target, const std::string& temp,
                     const struct stat& written, std::string* error) {
  struct stat placed {};
  if (lstat(target.c_str(), &placed) == 0 && SameFile(placed, written)) return true;
  if (S_ISLNK(placed.st_mode)) unlink(target.c_str());
  unlink(temp.c_str());  // left by a rename onto the same file
  *error = Cause(path, "what was renamed into place is not the record written (was the temporary file replaced?)");
  return false;
}

}  // namespace

void SetBeforeRenameForTesting(std::function<void(const std::string& temp)> hook) { BeforeRename() = std::move(hook); }

bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  if (path.empty()) {
    *error = "cannot write a record: no file named";
    return false;
  }
  Destination to;
  if (!FindDestination(path, &to, error)) return false;
  if (to.inPlace) return WriteInPlace(path, to.file, bytes, error);
  Fd out;
  std::string temp;
  struct stat written {};
  if (!WriteTemporary(path, to, bytes, &out, &temp, &written, error)) {
    UndoCreated(to);
    return false;
  }
  if (BeforeRename()) BeforeRename()(temp);
  if (rename(temp.c_str(), to.target.c_str()) != 0) {
    const int failed = errno;
    unlink(temp.c_str());
    *error = Cause(path, failed);
    UndoCreated(to);
    return false;
  }
  if (!PlacedIsWritten(path, to.target, temp, written, error)) return false;
  // The bytes reached the disk with fsync: a failing close changes nothing.
  out.Close();
  return true;
}

}  // namespace embed
}  // namespace vumara
