/*
 * Builds a control from a record and settings, then writes its state as a binary record or as
 * text, or prints an existing record. RunRecord checks the options and hands --dump to DumpRecord;
 * both paths load through ConfiguredControl. Files are opened before the record is read, and
 * committed only after a full write.
 */
#include "apps/vumara/record_command.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "apps/vumara/look_text.h"
#include "apps/vumara/looks.h"

namespace vumara::app {

bool WritesText(const RecordOptions& options) {
  const std::string& name = options.output;
  constexpr std::string_view kText = ".look";
  bool look_name = name.size() >= kText.size();
  // The length test comes first, since a shorter name would make the unsigned offset wrap. For
  // "a.LOOK" the offset is 6 - 5 = 1, and the tail matches in lower case.
  for (size_t i = 0; look_name && i < kText.size(); ++i) {
    look_name = std::tolower(static_cast<unsigned char>(name[name.size() - kText.size() + i])) == kText[i];
  }
  return options.text || look_name;
}

bool SaveRecordFile(const vumara::Control& control, OutputFile& out, std::string* error) {
  // An empty result means the save failed, so nothing is written or committed.
  const std::vector<uint8_t> bytes = control.SaveRecord();
  if (bytes.empty()) {
    *error = "the control could not save its record";
    return false;
  }
  return out.Write(bytes.data(), bytes.size(), error) && out.Commit(error);
}

bool DumpRecordFile(const std::string& path, std::string* out, std::string* error) {
  // Declared before the control, so that the clock is destroyed after the control that was given
  // its address.
  vumara::ManualTime clock(vumara::WorkerCalls::kInline);
  const std::unique_ptr<vumara::Control> control = ConfiguredControl(&clock, path, {}, error);
  if (!control) return false;
  *out += LookText(*control);
  return true;
}

namespace {

// --dump: the values to standard output, or with -o by the output rules.
int DumpRecord(const RecordOptions& options) {
  std::string error;
  if (!options.sets.empty() || !options.props.empty() || !options.size.empty()) {
    return Fail("--dump prints a record as it is; --set, --props and --size are for writing one");
  }
  std::unique_ptr<OutputFile> out;
  // With no name or "-", `out` stays null, which later selects standard output.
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

}  // namespace

int RunRecord(const RecordOptions& options) {
  std::string error;
  if (options.dump.empty() && options.output.empty()) {
    return Fail("record takes either -o FILE (write a record) or --dump FILE (print one)");
  }
  // --dump wins when both are given; -o then names where the printed text goes.
  if (!options.dump.empty()) return DumpRecord(options);
  // The output is settled (and any question asked) before the record to
  // start from is read.
  std::unique_ptr<OutputFile> out = OutputFile::Open(options.output, options.overwrite, {options.props}, &error);
  if (!out) return Fail(error);
  vumara::ManualTime clock(vumara::WorkerCalls::kInline);
  const std::unique_ptr<vumara::Control> control = ConfiguredControl(&clock, options.props, options.sets, &error);
  if (!control) return Fail(error);
  if (!options.size.empty()) {
    const std::optional<PixelSize> size = ParseSize(options.size, &error);
    if (!size) return Fail(error);
    // Without a window the size goes into the record (snapped under AutoSize).
    if (const vumara::Status status = control->Resize(size->cx, size->cy); !status) return Fail(status.message());
    // Resize may have snapped the width, so the look is fitted to the width the record now has,
    // not the one asked for.
    if (options.default_look) FitDefaultLook(*control, control->RecordSize().first, options.sets);
  }
  if (WritesText(options)) {
    const std::string text = LookText(*control);
    if (!out->Write(text.data(), text.size(), &error) || !out->Commit(&error)) return Fail(error);
    return 0;
  }
  if (!SaveRecordFile(*control, *out, &error)) return Fail(error);
  return 0;
}

}  // namespace vumara::app
