#!/usr/bin/python3
"""An audio file's last levels, last frame and record, in Python: the same
numbers, picture and bytes as snapshot.c and snapshot.cpp give for the
same file.

    snapshot.py song.wav last.png [look.rec]
"""
import sys
import wave

import vumara

WIDTH, HEIGHT, BLOCK = 480, 160, 1024


def main(argv):
    if len(argv) not in (3, 4):
        print("usage: snapshot.py WAV OUT.png [RECORD]", file=sys.stderr)
        return 2
    with wave.open(argv[1], "rb") as audio:
        rate, channels = audio.getframerate(), audio.getnchannels()
        time = vumara.Time("inline")
        with vumara.Control(WIDTH, HEIGHT, time=time) as control:
            control.set("LineCount", "40")
            control.set("LineType", "ltColorTransformTick")
            control.set_format(rate, channels)
            # One block at a time, time moving with the audio heard.
            heard = 0
            while True:
                samples = audio.readframes(BLOCK)
                if len(samples) < BLOCK * channels * 2:
                    break
                heard += BLOCK
                time.advance(heard * 1000 // rate - time.now)
                control.send(samples)
            levels, _ = control.lines()
            for level in levels:
                print("%.4f" % level)
            vumara.write_png(argv[2], control.draw())
            if len(argv) == 4:
                control.save_record_file(argv[3])
        time.close()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (vumara.Error, OSError, wave.Error) as error:
        print("snapshot: %s" % error, file=sys.stderr)
        sys.exit(1)
