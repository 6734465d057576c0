#!/usr/bin/python3
"""A WAV file to PNG frames at 25 frames a second, on the caller's clock:
the same file always gives the same frames.

    render_frames.py song.wav frames/ [LineType]
"""
import os
import sys
import wave

import vumara


def main(argv):
    if len(argv) < 3:
        print("usage: render_frames.py WAV OUTDIR [LineType]", file=sys.stderr)
        return 2
    try:
        audio = wave.open(argv[1], "rb")
    except (OSError, wave.Error) as error:
        print("render_frames: cannot read %s: %s" % (argv[1], error), file=sys.stderr)
        return 1
    if audio.getsampwidth() != 2 or audio.getnchannels() not in (1, 2):
        print("render_frames: %s is not 16-bit mono or stereo" % argv[1], file=sys.stderr)
        return 1
    rate, channels = audio.getframerate(), audio.getnchannels()
    os.makedirs(argv[2], exist_ok=True)

    time = vumara.Time("inline")
    control = vumara.Control(640, 240, time=time)
    control.set("FFTViewType", "fftViewNormal")
    control.set("LineCount", "48")
    try:
        if len(argv) > 3:
            control.set("LineType", argv[3])
    except vumara.Error as error:
        print("render_frames: %s" % error, file=sys.stderr)
        return 2
    control.set_format(rate, channels)

    # One block of 1024 frames at a time; a frame of video every 40 ms.
    block = 1024
    heard = 0
    next_frame_ms = 0
    frame = 0
    while True:
        samples = audio.readframes(block)
        if len(samples) < block * channels * 2:
            break
        heard += block
        now_ms = heard * 1000 // rate
        time.advance(now_ms - time.now)  # tick passes run at their own times
        control.send(samples)            # native-endian int16, as WAV holds them on this machine
        while next_frame_ms <= now_ms:
            vumara.write_png(os.path.join(argv[2], "frame_%05d.png" % frame), control.draw())
            frame += 1
            next_frame_ms += 40
    control.close()
    time.close()
    print("render_frames: %d frames in %s" % (frame, argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
