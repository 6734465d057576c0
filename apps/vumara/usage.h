// The command line's checks that come before any work: unknown commands,
// bad values and names (usage errors, exit status 2), the warnings for
// settings that will show nothing, help for one command, and the final check
// that standard output took every byte.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "apps/vumara/options.h"

namespace vumara::app {

// The cause when the command named on the command line is none of `app`'s
// ("unknown command ... (did you mean ...?)"), else "".
std::string UnknownCommand(const CLI::App& app, int argc, char** argv);

// The cause when `args` (the command line after the program's name, with
// -ss spelt --start) holds an option that neither vumara nor its command
// knows ("unknown option \"--fsp\" (did you mean --fps?)"), or a word for a
// command that takes none; else "".
std::string UnknownOption(const CLI::App& app, const std::vector<std::string>& args);

// `vumara help [COMMAND]`: the help of the command, or of vumara; the exit
// status.
int PrintHelp(const CLI::App& app, const std::string& command);

// Prints "vumara: <cause>" and gives the status of a usage error.
int UsageError(const std::string& cause);

// Flushes standard output; a run that could not write all of it has failed,
// whatever `status` said.
int FinishOutput(int status);

// Checks each command's values and names before it runs, resolving --look
// to its record. False with the cause of a usage error.
bool CheckRenderUsage(RenderOptions* options, std::string* cause);
bool CheckLevelsUsage(LevelsOptions* options, std::string* cause);
bool CheckRecordUsage(RecordOptions* options, std::string* cause);
// The part every command that configures a control shares: --look resolved
// into --props, the settings, the block length.
bool CheckControlUsage(ControlOptions* options, std::string* cause);

// Says on standard error what the settings will not show.
void WarnAboutRender(const RenderOptions& options);
void WarnAboutLevels(const LevelsOptions& options);
void WarnAboutRecord(const RecordOptions& options);
void WarnAboutLive(const ControlOptions& options);

}  // namespace vumara::app
