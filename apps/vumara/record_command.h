// `vumara record`: a look written from --set values, as the control's
// 162-byte property record or as its Name=Value text (look_text.h), and a
// look of either form printed by property name.
#pragma once

#include <string>

#include "apps/vumara/options.h"
#include "apps/vumara/output_file.h"
#include "vumara/vumara.h"

namespace vumara::app {

// Saves the control's record into `out` and completes it (output_file.h).
bool SaveRecordFile(const vumara::Control& control, OutputFile& out, std::string* error);

// True when `record` writes the look as text: --text, or an output whose
// name ends in .look (any case).
bool WritesText(const RecordOptions& options);

// Prints the values a record gives a new control: the extent, then each
// property the record carries, as Name=Value lines that --set reads back.
bool DumpRecordFile(const std::string& path, std::string* out, std::string* error);

int RunRecord(const RecordOptions& options);

}  // namespace vumara::app
