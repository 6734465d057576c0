/*
 * Turns a look file into settings on a control, and a control back into look text. ApplyLookFile
 * reads the bytes first; a NUL among them sends them to the control as a record, otherwise
 * ApplyLookText takes them line by line. Lines take effect as they are read, so when one is
 * refused the lines before it stay applied to the control. LookText goes the other way, in the
 * same Name=Value form.
 */
#include "apps/vumara/look_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "apps/vumara/colours.h"
#include "apps/vumara/options.h"

namespace vumara::app {
namespace {

constexpr size_t kRecordBytes = 162;

// The result is a view into `text`, so it lives no longer than that does. Trimming '\r' lets files
// with CRLF line ends through.
std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Up to `limit` + 1 bytes of the file, so that a longer one can be told.
bool ReadUpTo(const std::string& path, size_t limit, std::string* bytes, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read record \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // On Linux a directory opens for reading without complaint and fails at the first read, so it is
  // told apart here.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    *error = "cannot read record \"" + path + "\": it is a directory";
    return false;
  }
  bytes->assign(limit + 1, '\0');
  size_t got = 0;
  // A pipe or FIFO may hand over less than was asked for, so reading goes on until the buffer is
  // full or the input ends.
  while (got < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close() may change errno, so the cause is kept first.
      const int cause = errno;
      close(fd);
      *error = "cannot read record \"" + path + "\": " + std::strerror(cause);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes->resize(got);
  return true;
}

}  // namespace

namespace {

// Only the key is lowered, as the literal is lower case already; the length test keeps std::equal
// within its four letters.
bool IsSizeKey(std::string_view key) {
  return key.size() == 4 && std::equal(key.begin(), key.end(), "size",
                                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Applies one Name=Value line (not Size) to the control; a cause, after
// `where`, when it is no property's value.
bool ApplyLine(vumara::Control& control, std::string_view line, std::string_view key, std::string_view value,
               const std::string& where, std::string* error) {
  // Colours in any of the tool's forms; 0x in the control's order, as a
  // dump writes it.
  std::string value_text(value);
  if (const vumara::PropertyInfo* row = vumara::FindProperty(key); row != nullptr && row->type == "colour") {
    std::string ignored;
    // When the text is no colour it is kept as it was, and ParseValue below reports the error. The
    // kControl order is fixed here, so --hex-colours does not change how a look file reads.
    value_text = ColourText(row->name, value, HexColours::kControl, &ignored, &ignored).value_or(value_text);
  }
  vumara::Property property{};
  int32_t number = 0;
  if (const vumara::Status status = vumara::ParseValue(key, value_text, &property, &number); !status) {
    *error = where + status.message();
    // A suggestion is added only for an unknown name, and not twice. "Size" joins the candidates
    // by hand because ApplyLookText handles it apart from the properties.
    if (vumara::FindProperty(key) == nullptr && status.message().find("did you mean") == std::string::npos) {
      std::vector<std::string_view> names = {"Size"};
      for (const vumara::PropertyInfo& p : vumara::Properties()) names.push_back(p.name);
      *error += vumara::DidYouMean(key, names);
    }
    return false;
  }
  if (!control.Set(property, number)) {
    *error = where + "the control refused " + std::string(line);
    return false;
  }
  return true;
}

}  // namespace

bool ApplyLookText(vumara::Control& control, std::string_view text, const std::string& name, std::string* error) {
  std::optional<PixelSize> size;
  int line_number = 0;
  while (!text.empty()) {
    // A last line without '\n' ends at the end of the text: for "A=1" find gives npos, end becomes
    // 3, and the removal below is clamped from 4 to 3.
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    // Counted before blank and comment lines are skipped, so messages give the line an editor
    // shows.
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    const std::string where = name + " line " + std::to_string(line_number) + ": ";
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      *error = where + "a line is Name=Value or a # comment, not \"" + std::string(line) + "\"";
      return false;
    }
    const std::string_view key = Trimmed(line.substr(0, eq));
    const std::string_view value = Trimmed(line.substr(eq + 1));
    if (!IsSizeKey(key)) {
      if (!ApplyLine(control, line, key, value, where, error)) return false;
      continue;
    }
    std::string cause;
    // Held back until the loop ends; when Size is given twice, the last one counts.
    size = ParseSize(std::string(value), &cause);
    if (!size) {
      *error = where + "Size takes WIDTHxHEIGHT, 1 to 8192 a side, not \"" + std::string(value) + "\"";
      return false;
    }
  }
  if (size) {
    if (const vumara::Status status = control.Resize(size->cx, size->cy); !status) {
      *error = name + ": " + status.message();
      return false;
    }
  }
  return true;
}

bool ApplyLookFile(vumara::Control& control, const std::string& path, std::string* error) {
  std::string bytes;
  if (!ReadUpTo(path, kMaxLookTextBytes, &bytes, error)) return false;
  if (bytes.find('\0') != std::string::npos) {
    // This bounds the length from above only; LoadRecord judges a shorter one.
    if (bytes.size() > kRecordBytes) {
      *error = "\"" + path + "\" is not a property record: it is longer than a record's " +
               std::to_string(kRecordBytes) + " bytes";
      return false;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (const vumara::Status status = control.LoadRecord(std::span<const uint8_t>(data, bytes.size())); !status) {
      *error = "\"" + path + "\" is " + status.message();
      return false;
    }
    return true;
  }
  // ReadUpTo stops one byte past the limit: 65536 bytes pass, and 65537 mean the file is too long.
  if (bytes.size() > kMaxLookTextBytes) {
    *error = "\"" + path + "\" is not a property record: it is longer than a record's " + std::to_string(kRecordBytes) +
             " bytes, and than look text's " + std::to_string(kMaxLookTextBytes / 1024) + " KiB";
    return false;
  }
  // Neither form: nothing at all, or words with no setting or comment.
  if (bytes.find_first_of("=#") == std::string::npos) {
    *error = "\"" + path + "\" is not a property record, nor look text of Name=Value lines" +
             (bytes.empty() ? ": it is empty" : "");
    return false;
  }
  return ApplyLookText(control, bytes, "\"" + path + "\"", error);
}

std::string LookText(const vumara::Control& control) {
  const auto [width, height] = control.RecordSize();
  std::string out = "Size=" + std::to_string(width) + "x" + std::to_string(height) + "\n";
  // The properties a record carries, in record order (HighPoint is not
  // among them, and LineCount is stored twice but printed once).
  for (const vumara::PropertyInfo& property : vumara::Properties()) {
    if (!property.inRecord) continue;
    out += std::string(property.name) + "=" + vumara::FormatValue(property, control.Get(property.id)) + "\n";
  }
  return out;
}

}  // namespace vumara::app
