/* An audio file's last levels, last frame and record, in C: the same
   numbers, picture and bytes as snapshot.cpp and snapshot.py give for the
   same file.
     snapshot-c song.wav last.png [look.rec]     */
#include <png.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>

#include <vumara/vumara_c.h>

/* Enumerators rather than const variables, since C needs constant expressions for the static array
   sizes below. kLines must agree with the "40" written to LineCount, as it sizes levels. */
enum { kWidth = 480, kHeight = 160, kLines = 40, kBlock = 1024 };

/* Returns 1 so that a caller can report and exit in one statement, or keep the result as its exit
   status. */
static int fail(const char* what) {
  fprintf(stderr, "snapshot: %s: %s\n", what, vumara_last_error());
  return 1;
}

int main(int argc, char** argv) {
  SF_INFO info = {0};
  SNDFILE* file;
  vumara_time* time = NULL;
  vumara_control* control = NULL;
  vumara_options options;
  /* Room for two channels, so a mono file uses the first half. Static storage keeps the 307200
     bytes of rgba off the stack. */
  static int16_t samples[kBlock * 2];
  static uint8_t rgba[kWidth * kHeight * 4];
  float levels[kLines];
  long long heard = 0;
  size_t count = 0, i;
  png_image image = {0};
  int status = 0;

  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: snapshot-c AUDIO OUT.png [RECORD]\n");
    return 2;
  }
  file = sf_open(argv[1], SFM_READ, &info);
  if (file == NULL || info.channels < 1 || info.channels > 2) {
    fprintf(stderr, "snapshot: cannot read %s as mono or stereo audio\n", argv[1]);
    return 1;
  }
  /* Fills in the defaults first, so it has to come before the fields set below. */
  vumara_options_init(&options);
  options.width = kWidth;
  options.height = kHeight;
  if (vumara_time_create(VUMARA_WORKERS_INLINE, &time) != VUMARA_OK) return fail("time");
  options.time = time;
  if (vumara_create(&options, &control) != VUMARA_OK) return fail("control");
  if (vumara_set(control, "LineCount", "40") != VUMARA_OK || vumara_set(control, "LineType", "ltColorTransformTick") != VUMARA_OK ||
      vumara_set_format(control, info.samplerate, info.channels) != VUMARA_OK) {
    return fail("settings");
  }
  /* One block at a time, time moving with the audio heard. */
  while (sf_readf_short(file, samples, kBlock) == kBlock) {
    heard += kBlock;
    /* Advances by the difference between the total heard and the clock, so the steps absorb
       rounding: at 48000 Hz they are 21, 21 and 22 ms. */
    vumara_time_advance(time, (uint32_t)(heard * 1000 / info.samplerate) - vumara_time_now(time));
    if (vumara_send(control, samples, kBlock) != VUMARA_OK) return fail("send");
  }
  sf_close(file);

  if (vumara_lines(control, levels, NULL, kLines, &count) != VUMARA_OK) return fail("lines");
  for (i = 0; i < count; ++i) printf("%.4f\n", levels[i]);
  if (vumara_draw(control, rgba, kWidth, kHeight, kWidth * 4) != VUMARA_OK) return fail("draw");
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGBA;
  /* A failed picture only sets status, so the record is still tried and the cleanup below still
     runs. */
  if (!png_image_write_to_file(&image, argv[2], 0, rgba, kWidth * 4, NULL)) {
    fprintf(stderr, "snapshot: cannot write %s\n", argv[2]);
    status = 1;
  }
  if (argc == 4 && vumara_save_record_file(control, argv[3]) != VUMARA_OK) status = fail("record");
  /* The control goes first because it runs on this time, which must outlive it. */
  vumara_destroy(control);
  vumara_time_destroy(time);
  return status;
}
