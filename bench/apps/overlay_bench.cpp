// `vumara render --overlay` timed whole, as a user runs it, against ffmpeg
// making the same video with its overlay filter, in interleaved rounds,
// medians compared. The footage (testsrc2, H.264, 30 fps, no audio) and the
// audio are made at the start of the run; the spectrum sits bottom-left at
// opacity 0.8, and every command writes H.264 as the tool does (libx264
// medium, crf 18, yuv420p, AAC 192k, an MP4 file):
//
// - the reference: ffmpeg laying over the footage the very frames vumara
//   draws, made beforehand as raw BGRA with the background transparent (so
//   ffmpeg decodes nothing for them), their alpha scaled by the opacity;
//   target: vumara's render at most 1.1x its time;
// - for information: ffmpeg drawing a spectrum of its own (showfreqs, same
//   FFT length and window) over the footage, and ffmpeg re-encoding the
//   footage with the audio and nothing laid over, the least any of these
//   commands can take.
//
// The two videos are then compared frame by frame (PSNR over the place of
// the spectrum and over the whole frame, beside the bare footage's) to show
// that they hold the same composition.
//
//   vumara_overlay_bench [--quick] [--rounds N] [--seconds S] [--tool PATH]
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/whole_commands.h"

namespace {

namespace fs = std::filesystem;
using namespace vumara::bench;  // the runs of whole commands

struct Case {
  int width;  // of the footage
  int height;
  int spectrum_width;
  int spectrum_height;
};

const std::vector<Case> kCases = {{1280, 720, 640, 180}, {1920, 1080, 960, 270}};

constexpr int kFps = 30;
constexpr const char* kOpacity = "0.8";
constexpr double kSamePsnr = 30.0;  // dB: the same pictures, up to the encoder's and the blend's rounding

const std::vector<std::string> kH264 = {"-c:v",    "libx264", "-preset", "medium", "-crf",      "18",
                                        "-pix_fmt", "yuv420p", "-c:a",    "aac",    "-b:a",      "192k",
                                        "-movflags", "+faststart"};

std::vector<std::string> Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
  return args;
}

// ffmpeg encoding the footage (input 0) and the audio (input `audio`) with
// the tool's settings, the video from `filter` when one is given.
std::vector<std::string> FfmpegH264(std::vector<std::string> inputs, const std::string& filter, int audio,
                                    const std::string& out) {
  std::vector<std::string> args = std::move(inputs);
  if (filter.empty()) {
    args.insert(args.end(), {"-map", "0:v"});
  } else {
    args.insert(args.end(), {"-filter_complex", filter, "-map", "[v]"});
  }
  args.insert(args.end(), {"-map", std::to_string(audio) + ":a"});
  args.insert(args.end(), kH264.begin(), kH264.end());
  args.push_back(out);
  return Ffmpeg(args);
}

// The PSNR in dB of two videos' frames, from the mean squared error over
// all of them, each cropped to `crop` (w:h:x:y) when given; negative when
// ffmpeg failed.
double Psnr(const std::string& a, const std::string& b, const std::string& crop, const fs::path& stats) {
  const std::string cut = crop.empty() ? "" : ",crop=" + crop;
  const std::string filter =
      "[0:v]null" + cut + "[a];[1:v]null" + cut + "[b];[a][b]psnr=stats_file=" + stats.string();
  if (TimeCommand(Ffmpeg({"-i", a, "-i", b, "-filter_complex", filter, "-f", "null", "-"})) < 0) return -1.0;
  std::ifstream in(stats);
  double sum = 0.0;
  int frames = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("mse_avg:");
    if (at == std::string::npos) continue;
    sum += std::atof(line.c_str() + at + 8);
    ++frames;
  }
  if (frames == 0) return -1.0;
  const double mse = sum / frames;
  return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Runs s{5, 10.0, 3.0, VUMARA_TOOL};
  if (!ParseRuns(argc, argv, &s)) return 2;
  const fs::path dir = fs::temp_directory_path() / ("vumara-overlay-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string clip = (dir / "clip.wav").string();
  if (!WriteClip(clip, s.seconds)) return 1;
  std::printf(
      "vumara render --overlay against ffmpeg's overlay filter, whole commands, %d interleaved round(s), medians; "
      "%g s of audio over %d fps footage, the spectrum bottom-left at opacity %s, H.264 as the tool writes it\n",
      s.rounds, s.seconds, kFps, kOpacity);

  bool ok = true;
  for (const Case& c : kCases) {
    const std::string size = SizeText(c.width, c.height);
    const std::string spectrum_size = SizeText(c.spectrum_width, c.spectrum_height);
    const std::string footage = (dir / "footage.mp4").string();
    const std::string spectrum = (dir / "spectrum.nut").string();
    const std::string seconds = std::to_string(s.seconds);
    if (TimeCommand(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=" + std::to_string(kFps) + ":d=" + seconds,
                            "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", footage})) <
            0 ||
        TimeCommand({s.tool, "render", clip, "--size", spectrum_size, "--fps", std::to_string(kFps), "--transparent",
                     "-c", "raw", "-f", "nut", "--audio-codec", "none", "-o", spectrum, "-y", "-q"}) < 0) {
      std::fprintf(stderr, "failed: the footage or the spectrum's frames for %s\n", size.c_str());
      ok = false;
      continue;
    }
    const std::string ours = (dir / "vumara.mp4").string();
    const std::string theirs = (dir / "overlay.mp4").string();
    const std::string place = "0:main_h-overlay_h";
    std::vector<Command> commands = {
        {"vumara",
         {s.tool, "render", clip, "--overlay", footage, "--overlay-size", spectrum_size, "--overlay-position",
          "bottom-left", "--overlay-opacity", kOpacity, "-o", ours, "-y", "-q"}},
        {"ffmpeg overlay",
         FfmpegH264({"-i", footage, "-i", spectrum, "-i", clip},
                    std::string("[1:v]colorchannelmixer=aa=") + kOpacity + "[s];[0:v][s]overlay=" + place + "[v]", 2,
                    theirs)},
        {"ffmpeg showfreqs overlay",
         FfmpegH264({"-i", footage, "-i", clip},
                    "[1:a]showfreqs=s=" + spectrum_size + ":rate=" + std::to_string(kFps) +
                        ":win_size=1024:win_func=hann:fscale=log:mode=bar,format=rgba,colorchannelmixer=aa=" +
                        kOpacity + "[s];[0:v][s]overlay=" + place + "[v]",
                    1, (dir / "showfreqs.mp4").string())},
        {"footage alone", FfmpegH264({"-i", footage, "-i", clip}, "", 1, (dir / "bare.mp4").string())},
    };
    if (!RunRounds(commands, s.rounds)) {
      ok = false;
      continue;
    }
    const double v = Median(commands[0].times);
    const double reference = Median(commands[1].times);
    const double showfreqs = Median(commands[2].times);
    const double bare = Median(commands[3].times);
    std::printf("%s footage, %s spectrum: vumara %.2f s, ffmpeg overlaying the same frames %.2f s, "
                "ffmpeg with showfreqs %.2f s, the footage re-encoded alone %.2f s\n",
                size.c_str(), spectrum_size.c_str(), v, reference, showfreqs, bare);
    Report("vumara's overlay render against ffmpeg's (time)", v / reference, "<=", 1.10);
    std::printf("  %-44s %6.2fx   (ffmpeg drawing its own spectrum over the footage)\n",
                "vumara against showfreqs' overlay (speed)", showfreqs / v);
    std::printf("  %-44s %6.2fx   (the least any of these can take)\n", "vumara against the bare footage (time)",
                v / bare);

    // The same composition: the spectrum's place against ffmpeg's, and
    // against the footage with nothing over it to show what differs there.
    const std::string crop = std::to_string(c.spectrum_width) + ":" + std::to_string(c.spectrum_height) + ":0:" +
                             std::to_string(c.height - c.spectrum_height);
    const fs::path stats = dir / "psnr.txt";
    const double place_db = Psnr(ours, theirs, crop, stats);
    const double frame_db = Psnr(ours, theirs, "", stats);
    const double bare_db = Psnr(ours, (dir / "bare.mp4").string(), crop, stats);
    const bool same = place_db >= kSamePsnr && place_db - bare_db >= 10.0;
    std::printf("  same composition: PSNR of vumara's frames against ffmpeg's %.1f dB over the spectrum's place, "
                "%.1f dB over the frame (against the bare footage's %.1f dB there): %s\n",
                place_db, frame_db, bare_db, same ? "the same" : "NOT THE SAME");
    if (!same) ok = false;
    fs::remove(spectrum);
  }
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
