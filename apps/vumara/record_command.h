// `vumara record`: the control's 162-byte property record, written from
// --set values and read back by property name.
#pragma once

#include <string>

#include "apps/vumara/options.h"
#include "apps/vumara/output_file.h"
#include "control/control.h"

namespace vumara::app {

// Loads a saved record into the control, through the control's own Load (so
// every put runs with its side effects, as when a host restores it).
bool LoadRecordFile(CVumara2& control, const std::string& path, std::string* error);
// Saves the control's record into `out` and completes it (output_file.h).
bool SaveRecordFile(CVumara2& control, OutputFile& out, std::string* error);

// Prints the values a record gives a new control: the extent, then each
// property the record carries, as Name=Value lines that --set reads back.
bool DumpRecordFile(const std::string& path, std::string* out, std::string* error);

int RunRecord(const RecordOptions& options);

}  // namespace vumara::app
