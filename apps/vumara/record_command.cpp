#include "apps/vumara/record_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "control/persistence.h"
#include "control/property_text.h"
#include "platform/clock.h"
#include "platform/hosting.h"

namespace vumara::app {

using namespace property_text;
namespace {

// Reads the file whole when it is no longer than a record, and stops one
// byte past that otherwise, so a device or a pipe without end (/dev/zero, a
// FIFO that keeps writing) costs no more than a record does.
bool ReadSmallFile(const std::string& path, std::string* bytes, std::string* error) {
  const std::string quoted = "\"" + path + "\"";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read record " + quoted + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    *error = "cannot read record " + quoted + ": it is a directory";
    return false;
  }
  char buffer[persist::kRecordSize + 1];
  size_t got = 0;
  int failure = 0;
  while (got < sizeof buffer) {
    const ssize_t n = read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (failure != 0) {
    *error = "cannot read record " + quoted + ": " + std::strerror(failure);
    return false;
  }
  if (got > persist::kRecordSize) {
    *error = quoted + " is not a property record: it is longer than a record's " +
             std::to_string(persist::kRecordSize) + " bytes";
    return false;
  }
  bytes->assign(buffer, got);
  return true;
}

HRESULT SaveRecordBytes(CVumara2& control, std::string* bytes) {
  persist::MemoryStream stream;
  const HRESULT hr = control.Persistence().Save(&stream, true);
  if (SUCCEEDED(hr)) bytes->assign(stream.Bytes().begin(), stream.Bytes().end());
  return hr;
}

HRESULT LoadRecordBytes(CVumara2& control, const std::string& bytes) {
  persist::MemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return control.Persistence().Load(&stream);
}

}  // namespace

bool LoadRecordFile(CVumara2& control, const std::string& path, std::string* error) {
  std::string bytes;
  if (!ReadSmallFile(path, &bytes, error)) return false;
  const HRESULT hr = LoadRecordBytes(control, bytes);
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(hr));
    *error = "\"" + path + "\" is not a property record the control can load (" + code + ")";
    return false;
  }
  return true;
}

bool SaveRecordFile(CVumara2& control, OutputFile& out, std::string* error) {
  std::string bytes;
  if (FAILED(SaveRecordBytes(control, &bytes))) {
    *error = "the control could not save its record";
    return false;
  }
  return out.Write(bytes.data(), bytes.size(), error) && out.Commit(error);
}

bool DumpRecordFile(const std::string& path, std::string* out, std::string* error) {
  platform::ManualClock clock(0, platform::ManualClock::Workers::kInline);
  CVumara2 control(clock);
  if (!LoadRecordFile(control, path, error)) return false;
  SIZEL extent{};
  control.GetExtent(DVASPECT_CONTENT, &extent);
  SIZEL pixels{};
  host::HimetricToPixels(&extent, &pixels);
  *out += "Size=" + std::to_string(pixels.cx) + "x" + std::to_string(pixels.cy) + "\n";
  // The properties a record carries, in record order (HighPoint is not
  // among them, and LineCount is stored twice but printed once).
  for (const PropertyRow& property : AllProperties()) {
    if (property.recordEntries == 0) continue;
    *out += std::string(property.name) + "=" + FormatValue(property, ReadProperty(control, property)) + "\n";
  }
  return true;
}

int RunRecord(const RecordOptions& options) {
  std::string error;
  if (options.dump.empty() && options.output.empty()) {
    return Fail("record takes either -o FILE (write a record) or --dump FILE (print one)");
  }
  if (!options.dump.empty()) {
    if (!options.sets.empty() || !options.props.empty() || !options.size.empty()) {
      return Fail("--dump prints a record as it is; --set, --props and --size are for writing one");
    }
    // The values go to standard output, or with -o by the output rules.
    std::unique_ptr<OutputFile> out;
    if (!options.output.empty() && options.output != "-") {
      out = OutputFile::Open(options.output, options.overwrite, {options.dump}, &error);
      if (!out) return Fail(error);
    }
    std::string text;
    if (!DumpRecordFile(options.dump, &text, &error)) return Fail(error);
    if (!out) {
      std::fputs(text.c_str(), stdout);
      return 0;
    }
    if (!out->Write(text.data(), text.size(), &error) || !out->Commit(&error)) return Fail(error);
    return 0;
  }
  // The output is settled (and any question asked) before the record to
  // start from is read.
  std::unique_ptr<OutputFile> out = OutputFile::Open(options.output, options.overwrite, {options.props}, &error);
  if (!out) return Fail(error);
  platform::ManualClock clock(0, platform::ManualClock::Workers::kInline);
  CVumara2 control(clock);
  if (!ConfigureControl(control, options.props, options.sets, &error)) return Fail(error);
  if (!options.size.empty()) {
    const std::optional<SIZEL> size = ParseSize(options.size, &error);
    if (!size) return Fail(error);
    SIZEL extent{};
    host::PixelsToHimetric(&*size, &extent);
    control.SetExtent(DVASPECT_CONTENT, &extent);
  }
  if (!SaveRecordFile(control, *out, &error)) return Fail(error);
  return 0;
}

}  // namespace vumara::app
