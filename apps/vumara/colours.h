// Colours as people write them on the command line, for the colour
// properties of --set (the control itself takes #RRGGBB and its own
// 0x00BBGGRR): #rgb, #rrggbb, the CSS colour names, the control's &H00BBGGRR
// (Visual Basic's spelling of its byte order, system colours included) and
// 0x..., read by one rule:
//
// - 0x is read in the control's byte order, 0x00BBGGRR, as it always has
//   been, so no script's colour changes under it; a value that reads
//   differently in ffmpeg's order (0xRRGGBB: red and blue not the same)
//   draws a warning that names both readings and the spellings that leave
//   no doubt (#RRGGBB, &H00BBGGRR).
// - --hex-colours ffmpeg reads 0x as ffmpeg does, 0xRRGGBB, for scripts
//   written for it; a system colour is then written &H80000005.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vumara::app {

enum class HexColours { kControl, kFfmpeg };

// How --set reads 0x colours, for the whole run (set once, from --hex-colours).
void SetHexColours(HexColours order);
HexColours CurrentHexColours();
// "control" or "ffmpeg"; nothing for another word.
std::optional<HexColours> ParseHexColours(std::string_view text);

// " (did you mean orange?)" for a slip in a colour's name, else "".
std::string ColourSuggestion(std::string_view text);

// `text` as the control's property text reads it (#RRGGBB, or 0x%08X for a
// value in the control's order), or `text` unchanged when it is none of the
// forms above (the control then says what is wrong). `hex` decides 0x; a
// warning for an ambiguous 0x goes into *warning (`name` names the
// property in it). Nothing, with a cause in *error, for a system colour's
// eight digits under --hex-colours ffmpeg.
std::optional<std::string> ColourText(std::string_view name, std::string_view text, HexColours hex,
                                      std::string* warning, std::string* error);

}  // namespace vumara::app
