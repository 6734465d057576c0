// `vumara record`: the control's 162-byte property record, written from
// --set values and read back by property name.
#pragma once

#include <string>

#include "apps/vumara/options.h"
#include "apps/vumara/output_file.h"
#include "vumara/vumara.h"

namespace vumara::app {

// Saves the control's record into `out` and completes it (output_file.h).
bool SaveRecordFile(const vumara::Control& control, OutputFile& out, std::string* error);

// Prints the values a record gives a new control: the extent, then each
// property the record carries, as Name=Value lines that --set reads back.
bool DumpRecordFile(const std::string& path, std::string* out, std::string* error);

int RunRecord(const RecordOptions& options);

}  // namespace vumara::app
