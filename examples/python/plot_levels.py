#!/usr/bin/python3
"""A WAV file's levels over time, plotted with matplotlib: one row per line
(band), one column per block of 1024 frames, in decibels.

    plot_levels.py song.wav levels.png [LineCount]
"""
import sys
import wave

import vumara

try:
    import matplotlib
    matplotlib.use("Agg")  # a file, no display
    import matplotlib.pyplot as plt
    import numpy
except ImportError as missing:
    print("plot_levels: needs matplotlib and numpy (%s)" % missing, file=sys.stderr)
    sys.exit(3)


def main(argv):
    if len(argv) < 3:
        print("usage: plot_levels.py WAV OUT.png [LineCount]", file=sys.stderr)
        return 2
    with wave.open(argv[1], "rb") as audio:
        if audio.getsampwidth() != 2 or audio.getnchannels() not in (1, 2):
            print("plot_levels: %s is not 16-bit mono or stereo" % argv[1], file=sys.stderr)
            return 1
        rate, channels = audio.getframerate(), audio.getnchannels()
        # No window: levels alone.
        with vumara.Control(window=False) as control:
            control.set("LineCount", argv[3] if len(argv) > 3 else "64")
            control.set_format(rate, channels)
            block = 1024
            columns = []
            while True:
                samples = numpy.frombuffer(audio.readframes(block), numpy.int16)
                if samples.size < block * channels:
                    break
                control.send(samples)
                columns.append(control.lines()[0])
            lines = control.line_count
            bands = control.line_bands(block, rate)
    if not columns:
        print("plot_levels: %s is shorter than one block" % argv[1], file=sys.stderr)
        return 1

    levels = numpy.stack(columns, axis=1)  # lines x blocks
    seconds = len(columns) * block / rate
    figure, axes = plt.subplots(figsize=(10, 4))
    image = axes.imshow(levels, origin="lower", aspect="auto", cmap="magma", vmin=-91, vmax=0,
                        extent=(0, seconds, -0.5, lines - 0.5))
    ticks = list(range(0, lines, max(1, lines // 8)))
    axes.set_yticks(ticks)
    axes.set_yticklabels(["%.0f" % bands[i].centre_hz if bands[i] else "" for i in ticks])
    axes.set_xlabel("seconds")
    axes.set_ylabel("line centre, Hz")
    axes.set_title(argv[1])
    figure.colorbar(image, label="level, dB")
    figure.tight_layout()
    figure.savefig(argv[2], dpi=100)
    print("plot_levels: %d blocks of %d lines in %s" % (len(columns), lines, argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
