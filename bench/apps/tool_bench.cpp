// The vumara command timed whole, as a user runs it (process start, decoding,
// rendering, delivery, encoding), against the ffmpeg command that makes the
// same kind of output from the same audio at the same size and frame rate.
// Rounds are interleaved (one run of each command per round, so a change in
// the machine's load falls on all of them alike) and medians compared:
//
// - raw frames (bgr0 in NUT, with AAC audio, to /dev/null) against ffmpeg's
//   showfreqs (same FFT length and window) and showcqt; targets: at least 3x
//   and 1.5x the frame rate; and, for information, the frames alone (no audio
//   track on either side) against showfreqs, and ffmpeg encoding the audio
//   track alone: its AAC encoder runs frame by frame on one thread, so no
//   command with that track ends much sooner, and showfreqs over it is about
//   the most that the first ratio can be;
// - H.264 (libx264 medium, crf 18, yuv420p, AAC 192k, an MP4 file) against
//   ffmpeg encoding the very frames vumara draws, read from a raw file made
//   beforehand: the render should cost at most 1.05x the encoder alone.
//
//   vumara_tool_bench [--quick] [--rounds N] [--seconds S] [--tool PATH]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/whole_commands.h"

namespace {

namespace fs = std::filesystem;
using namespace vumara::bench;  // the runs of whole commands

const std::vector<std::pair<int, int>> kSizes = {{1280, 720}, {1920, 1080}, {3840, 2160}};

constexpr int kFps = 30;
constexpr int kFftLength = 1024;

// ffmpeg drawing the audio of `clip` with one of its display filters into
// raw frames beside the AAC track, as vumara's raw render writes them.
std::vector<std::string> FfmpegRawFrames(const std::string& clip, const std::string& filter) {
  return {"ffmpeg",
          "-nostdin",
          "-v",
          "error",
          "-y",
          "-i",
          clip,
          "-filter_complex",
          "[0:a]" + filter + "[v]",
          "-map",
          "[v]",
          "-map",
          "0:a",
          "-c:v",
          "rawvideo",
          "-pix_fmt",
          "bgr0",
          "-c:a",
          "aac",
          "-b:a",
          "192k",
          "-f",
          "nut",
          "/dev/null"};
}

}  // namespace

int main(int argc, char** argv) {
  // Each figure as soon as it is measured, also into a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Seconds of audio for the raw frames; for the H.264 runs, fewer.
  Runs s{3, 12.0, 4.0, VUMARA_TOOL};
  if (!ParseRuns(argc, argv, &s)) return 2;
  const double encode_seconds = s.quick ? 2.0 : 5.0;
  // Raw frames go to the null device as a user sends them nowhere; a machine
  // where it is not a device would time a disk instead.
  if (!fs::is_character_file("/dev/null")) {
    std::fprintf(stderr, "/dev/null is not a device here; restore it (mknod -m 666 /dev/null c 1 3)\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("vumara-tool-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string clip = (dir / "clip.wav").string();
  const std::string short_clip = (dir / "short.wav").string();
  if (!WriteClip(clip, s.seconds) || !WriteClip(short_clip, encode_seconds)) return 1;
  std::printf(
      "vumara against ffmpeg, whole commands, %d interleaved round(s), medians; %g s of audio at %d fps "
      "(%g s for H.264)\n",
      s.rounds, s.seconds, kFps, encode_seconds);

  bool ok = true;
  for (const auto& [w, h] : kSizes) {
    const std::string size = SizeText(w, h);
    const std::string fps = std::to_string(kFps);
    // Raw frames to nowhere, with the audio track beside them.
    std::vector<Command> raw = {
        {"vumara",
         {s.tool, "render", clip, "--size", size, "--fps", fps, "--block", std::to_string(kFftLength), "-f", "nut",
          "-c", "raw", "-o", "/dev/null", "--no-progress"}},
        {"showfreqs", FfmpegRawFrames(clip, "showfreqs=s=" + size + ":rate=" + fps + ":win_size=" +
                                                std::to_string(kFftLength) + ":win_func=hann:fscale=log:mode=bar")},
        {"showcqt", FfmpegRawFrames(clip, "showcqt=s=" + size + ":r=" + fps)},
    };
    // The same frames with no audio track: AAC encoding alone takes longer
    // than vumara's drawing at the smaller sizes, so this shows the frames'
    // own cost beside showfreqs'.
    raw.push_back({"vumara, frames alone", raw[0].args});
    raw.back().args.insert(raw.back().args.end(), {"--audio-codec", "none"});
    raw.push_back({"showfreqs, frames alone", raw[1].args});
    {
      std::vector<std::string>& a = raw.back().args;
      const auto map = std::find(a.begin(), a.end(), "0:a");
      a.erase(map - 1, map + 1);  // -map 0:a
      const auto codec = std::find(a.begin(), a.end(), "-c:a");
      a.erase(codec, codec + 4);  // -c:a aac -b:a 192k
    }
    // The audio track alone, as both commands encode it.
    raw.push_back({"AAC alone",
                   {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-map", "0:a", "-c:a", "aac", "-b:a", "192k",
                    "-f", "nut", "/dev/null"}});
    if (!RunRounds(raw, s.rounds)) {
      ok = false;
      continue;
    }
    const double v = Median(raw[0].times);
    std::printf("%s raw frames: vumara %.2f s, showfreqs %.2f s, showcqt %.2f s\n", size.c_str(), v,
                Median(raw[1].times), Median(raw[2].times));
    Report("vumara against showfreqs (speed)", Median(raw[1].times) / v, ">=", 3.0);
    Report("vumara against showcqt (speed)", Median(raw[2].times) / v, ">=", 1.5);
    std::printf("  %-44s %6.2fx   (vumara %.2f s, showfreqs %.2f s, neither with audio)\n",
                "frames alone against showfreqs (speed)", Median(raw[4].times) / Median(raw[3].times),
                Median(raw[3].times), Median(raw[4].times));
    std::printf("  %-44s %6.2fx   (ffmpeg encoding the audio track alone: %.2f s)\n",
                "vumara against the audio track (time)", v / Median(raw[5].times), Median(raw[5].times));
    std::printf("  %-44s %6.2fx   (about the most the first ratio can be)\n",
                "showfreqs against the audio track (speed)", Median(raw[1].times) / Median(raw[5].times));

    // H.264: the frames vumara draws, made once, are what the encoder alone
    // reads; the audio beside them is the same PCM the render decodes.
    const std::string frames = (dir / "frames.nut").string();
    const std::string out = (dir / "render.mp4").string();
    const std::string reference = (dir / "encoder.mp4").string();
    if (TimeCommand({s.tool, "render", short_clip, "--size", size, "--fps", fps, "-f", "nut", "-c", "raw",
                     "--audio-codec", "pcm", "-o", frames, "-y", "--no-progress"}) < 0) {
      std::fprintf(stderr, "failed: the raw frames for the encoder\n");
      ok = false;
      continue;
    }
    std::vector<Command> encode = {
        {"vumara", {s.tool, "render", short_clip, "--size", size, "--fps", fps, "-o", out, "-y", "--no-progress"}},
        {"encoder alone", {"ffmpeg",  "-nostdin", "-v",     "error",     "-y",         "-i",       frames,    "-c:v",
                           "libx264", "-preset",  "medium", "-crf",      "18",         "-pix_fmt", "yuv420p", "-c:a",
                           "aac",     "-b:a",     "192k",   "-movflags", "+faststart", reference}},
    };
    if (!RunRounds(encode, s.rounds)) ok = false;
    fs::remove(frames);
    fs::remove(out);
    fs::remove(reference);
    if (encode[0].times.empty() || encode[1].times.empty()) continue;
    const double render = Median(encode[0].times);
    const double alone = Median(encode[1].times);
    std::printf("%s H.264: vumara %.2f s, the encoder alone on the same frames %.2f s\n", size.c_str(), render, alone);
    Report("vumara's render against the encoder alone (time)", render / alone, "<=", 1.05);
  }
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
