/* The C interface as a C program sees it, built as C99 with warnings as
   errors: a tone's line, a table of bad arguments (each refused with its
   status and a message, changing nothing), records byte for byte the
   Windows control's, and the thread rules of the header.
     c_api_test                  runs the checks
     c_api_test --frame FILE     writes the scene's frame as raw RGBA (for
                                 the other bindings to compare with)   */
#define _POSIX_C_SOURCE 200809L

#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vumara/vumara_c.h>

#include "tests/control/new_control_record.h"

/* Plain counters are enough because check() runs on the main thread alone. The thread functions
   below hand back what they saw through a return value or struct lender. */
static int checks = 0;
static int failures = 0;

/* Counts a failure and goes on, so a caller that cannot continue, for instance without a control,
   must return by itself. The message printed is the calling thread's latest one, and it is empty
   when the last call succeeded but gave a wrong result. */
static void check(int ok, const char* what) {
  ++checks;
  if (!ok) {
    ++failures;
    printf("FAILED: %s (last error: \"%s\")\n", what, vumara_last_error());
  }
}

/* --- The scene every binding renders: a 1 kHz tone, 2048 frames at 44100 Hz
   mono, into 32 lines of ltColorTransform, after 60 ms of falling ticks. */
enum { kSceneFrames = 2048, kSceneWidth = 320, kSceneHeight = 120 };

/* Fills a mono block at 44100 Hz. The phase starts at 0 on each call, so two blocks in a row do
   not join into one unbroken wave. The amplitude must stay within 32767 for the cast to hold the
   value; the callers go up to 30000. */
static void tone(int16_t* samples, size_t frames, double hz, double amplitude) {
  size_t i;
  for (i = 0; i < frames; ++i) {
    samples[i] = (int16_t)lrint(amplitude * sin(2.0 * 3.14159265358979323846 * hz * (double)i / 44100.0));
  }
}

/* Returns a control that the caller must destroy before the time it runs on, or NULL if it cannot
   be created. The line settings and the format come before the block, so the block is measured
   with them, and the time moves last so that the ticks have begun to fall. */
static vumara_control* scene(vumara_time* time) {
  static int16_t samples[kSceneFrames];
  vumara_options options;
  vumara_control* control = NULL;
  vumara_options_init(&options);
  options.width = kSceneWidth;
  options.height = kSceneHeight;
  options.time = time;
  if (vumara_create(&options, &control) != VUMARA_OK) return NULL;
  tone(samples, kSceneFrames, 1000.0, 20000.0);
  vumara_set(control, "LineCount", "32");
  vumara_set(control, "LineType", "ltColorTransform");
  vumara_set_format(control, 44100, 1);
  vumara_send(control, samples, kSceneFrames);
  vumara_time_advance(time, 60);
  return control;
}

/* Returns the exit status for main: 0 when the whole frame of 320 * 120 * 4 = 153600 bytes is in
   the file, otherwise 1. The frame is drawn into memory first, so the control and the time are
   gone before the file is opened. */
static int write_frame(const char* path) {
  vumara_time* time = NULL;
  vumara_control* control;
  static uint8_t rgba[kSceneWidth * kSceneHeight * 4];
  FILE* out;
  int ok;
  /* The order of the two conditions matters: scene() needs the time that the first call creates. */
  if (vumara_time_create(VUMARA_WORKERS_INLINE, &time) != VUMARA_OK || (control = scene(time)) == NULL) return 1;
  ok = vumara_draw(control, rgba, kSceneWidth, kSceneHeight, kSceneWidth * 4) == VUMARA_OK;
  vumara_destroy(control);
  vumara_time_destroy(time);
  out = fopen(path, "wb");
  if (!ok || out == NULL) return 1;
  ok = fwrite(rgba, 1, sizeof rgba, out) == sizeof rgba;
  /* The result of fclose counts too, since buffered bytes may be written only then and a full disk
     would show up here. */
  return fclose(out) == 0 && ok ? 0 : 1;
}

/* --- A draw that tells what changed: all of a buffer that held no
   picture, nothing when it holds the picture, the pixels a block lit. */
static void draw_changes(void) {
  /* The same rgba goes to all three vumara_draw_changes calls below, because what changed is
     measured against the picture that the buffer already holds. plain is kept apart for the full
     draw at the end. */
  static uint8_t rgba[kSceneWidth * kSceneHeight * 4], plain[kSceneWidth * kSceneHeight * 4];
  static int16_t samples[4096];
  /* Starts at -1, which no expected result contains, so a call that leaves the rectangle unwritten
     cannot pass. The order is left, top, width, height. */
  int32_t changed[4] = {-1, -1, -1, -1};
  vumara_time* time = NULL;
  vumara_control* control;
  if (vumara_time_create(VUMARA_WORKERS_INLINE, &time) != VUMARA_OK || (control = scene(time)) == NULL) return;
  check(vumara_draw_changes(control, rgba, kSceneWidth, kSceneHeight, kSceneWidth * 4, changed) == VUMARA_OK &&
            changed[0] == 0 && changed[1] == 0 && changed[2] == kSceneWidth && changed[3] == kSceneHeight,
        "the first draw changes the whole buffer");
  /* An unchanged picture is told by a width and height of 0; the left and top are not looked at. */
  check(vumara_draw_changes(control, rgba, kSceneWidth, kSceneHeight, kSceneWidth * 4, changed) == VUMARA_OK &&
            changed[2] == 0 && changed[3] == 0,
        "the same picture again changes nothing");
  /* The scene was lit by a 1000 Hz tone; this one is at 5000 Hz and louder, so other lines move
     while much of the picture stays. */
  tone(samples, 4096, 5000.0, 30000.0);
  vumara_send(control, samples, 4096);
  /* The rectangle must be neither empty nor the full 38400 pixels. The product is taken in 64 bits
     so that a wrong, very large side cannot overflow the test itself. */
  check(vumara_draw_changes(control, rgba, kSceneWidth, kSceneHeight, kSceneWidth * 4, changed) == VUMARA_OK &&
            changed[2] > 0 && changed[3] > 0 && (int64_t)changed[2] * changed[3] < (int64_t)kSceneWidth * kSceneHeight,
        "a block changes a part");
  /* Compares the buffer built up by partial updates with one drawn in full. A pixel that changed
     outside the reported rectangle and was not written would differ here. */
  check(vumara_draw(control, plain, kSceneWidth, kSceneHeight, kSceneWidth * 4) == VUMARA_OK &&
            memcmp(rgba, plain, sizeof rgba) == 0,
        "the buffer holds the picture a plain draw gives");
  vumara_destroy(control);
  vumara_time_destroy(time);
}

/* --- A tone lights the line whose band holds it, and that line alone. */
static void tone_line(void) {
  static int16_t samples[4096];
  float levels[32], ticks[32];
  vumara_band bands[32];
  size_t count = 0, i, loudest = 0, home = 99;
  vumara_control* control = NULL;
  vumara_options options;
  const double hz = 2000.0;
  vumara_options_init(&options);
  /* Levels, ticks and bands can be read without a window, so this check does without one and gives
     no time of its own. */
  options.window = 0;
  check(vumara_create(&options, &control) == VUMARA_OK, "a control without a window");
  if (control == NULL) return;
  check(vumara_set(control, "LineCount", "32") == VUMARA_OK, "LineCount 32");
  check(vumara_set(control, "FFTViewType", "fftViewNormal") == VUMARA_OK, "a linear axis");
  check(vumara_set_format(control, 44100, 1) == VUMARA_OK, "mono at 44100 Hz");
  tone(samples, 4096, hz, 16000.0);
  check(vumara_send(control, samples, 4096) == VUMARA_OK, "a block of 4096 frames");
  check(vumara_lines(control, levels, ticks, 32, &count) == VUMARA_OK && count == 32, "32 lines read");
  /* Asked with the block length and sample rate of the block just sent, so that the bands describe
     the levels read above. */
  check(vumara_line_bands(control, 4096, 44100, bands, 32, &count) == VUMARA_OK && count == 32, "32 bands");
  /* One pass finds both lines. loudest keeps the first of equal levels, and home keeps the first
     band whose edges, both included, enclose the tone. */
  for (i = 0; i < 32; ++i) {
    if (levels[i] > levels[loudest]) loudest = i;
    if (bands[i].has_band && bands[i].low_hz <= hz && hz <= bands[i].high_hz && home == 99) home = i;
  }
  /* Where two bands meet at the tone, home is the lower one while the energy may show in the upper
     one, so the line after home is accepted too. */
  check(home != 99 && (loudest == home || loudest == home + 1), "the loudest line's band holds the tone");
  /* The floor is -91, so the level must have risen more than 6 above it. A rising level carries
     its tick up with it, which makes the two equal. */
  check(levels[loudest] > -85.0f && ticks[loudest] == levels[loudest], "the tone's line rises, its tick on top");
  check(levels[(loudest + 8) % 32] == -91.0f, "a line far from the tone stays at the floor");
  /* Silence drops the level at once; the tick holds above it. */
  memset(samples, 0, sizeof samples);
  check(vumara_send(control, samples, 4096) == VUMARA_OK &&
            vumara_lines(control, levels, ticks, 32, &count) == VUMARA_OK && levels[loudest] == -91.0f &&
            ticks[loudest] > -85.0f,
        "silence drops the level, the tick holds");
  vumara_destroy(control);
}

/* --- Bad arguments: each refused with its status and a message, and the
   control's record and the caller's buffers as they were. */
static vumara_control* victim;
/* Out buffers shared by the calls below and refilled before each. Their sizes matter: 4 floats are
   fewer than the victim's 7 lines, 4 characters cannot hold an enumerator's name, and 200 bytes
   are more than a record's 162. */
static float floats[4];
static char text[4];
static uint8_t bytes[200];
static int32_t integer;
static size_t size_out;

/* These functions take no arguments, so that calls of quite different shapes fit the one function
   pointer type in the table of bad_arguments. Most work on victim, which must exist before they
   run. */
static vumara_status null_control_set(void) { return vumara_set(NULL, "LineCount", "3"); }
static vumara_status null_name(void) { return vumara_set(victim, NULL, "3"); }
static vumara_status null_value(void) { return vumara_set(victim, "LineCount", NULL); }
static vumara_status unknown_name(void) { return vumara_set(victim, "LineCuont", "3"); }
static vumara_status unknown_get(void) { return vumara_get(victim, "Nothing", text, sizeof text, &size_out); }
static vumara_status wrong_kind(void) { return vumara_set(victim, "LineType", "ltNothing"); }
static vumara_status read_only(void) { return vumara_set(victim, "ArrayChannels", "MONO"); }
static vumara_status read_only_id(void) { return vumara_set_value(victim, VUMARA_PROPERTY_ArrayFrequency, 8000); }
static vumara_status unknown_id(void) { return vumara_set_value(victim, 30, 1); }
static vumara_status short_text(void) { return vumara_get(victim, "LineType", text, sizeof text, &size_out); }
/* A null buffer is an error because the capacity says 16. With a capacity of 0 the same call is a
   question about the length, as bad_arguments checks after its loop. */
static vumara_status null_text(void) { return vumara_get(victim, "LineType", NULL, 16, &size_out); }
static vumara_status short_lines(void) { return vumara_lines(victim, floats, floats, 4, &size_out); }
static vumara_status null_get_value(void) { return vumara_get_value(victim, VUMARA_PROPERTY_LineCount, NULL); }
static vumara_status null_samples(void) { return vumara_send(victim, NULL, 16); }
/* bytes holds just 200 bytes, so the count must be refused before a sample is read; otherwise this
   would run far past the buffer. */
static vumara_status huge_block(void) { return vumara_send(victim, (const int16_t*)bytes, (size_t)1 << 26); }
static vumara_status three_channels(void) { return vumara_set_format(victim, 44100, 3); }
static vumara_status no_rate(void) { return vumara_set_format(victim, 0, 2); }
static vumara_status null_rgba(void) { return vumara_draw(victim, NULL, 4, 4, 16); }
/* Ten RGBA pixels need 40 bytes, so 39 is one short. The two rows would fit in bytes, which leaves
   the stride as the one thing wrong. */
static vumara_status short_stride(void) { return vumara_draw(victim, bytes, 10, 2, 39); }
static vumara_status zero_width(void) { return vumara_draw(victim, bytes, 0, 2, 0); }
static vumara_status null_changed(void) { return vumara_draw_changes(victim, bytes, 4, 4, 16, NULL); }
static vumara_status huge_side(void) { return vumara_resize(victim, 8193, 10); }
/* One byte less than a record needs. The array behind it is larger, so a write past the stated
   capacity would land in bytes and not in other memory. */
static vumara_status short_record_buffer(void) { return vumara_save_record(victim, bytes, 161, &size_out); }
/* The first 100 bytes of a valid record, so it is the length that makes it bad and not the
   content. */
static vumara_status short_record(void) { return vumara_load_record(victim, kNewControlRecord, 100); }
static vumara_status null_record(void) { return vumara_load_record(victim, NULL, 162); }
static vumara_status missing_file(void) { return vumara_load_record_file(victim, "/nonexistent/look.rec"); }
static vumara_status null_path(void) { return vumara_save_record_file(victim, NULL); }
static vumara_status unwritable(void) { return vumara_save_record_file(victim, "/nonexistent/look.rec"); }
/* A real reader for lend_without_window, so that the call is refused for the missing window and
   not for a null reader. */
static void no_op_reader(const uint32_t* p, int32_t w, int32_t h, void* user) { (void)p, (void)w, (void)h, (void)user; }
static vumara_status null_reader(void) { return vumara_lend_pixels(victim, NULL, NULL); }
static vumara_status lend_without_window(void) { return vumara_lend_pixels(victim, no_op_reader, NULL); }
static vumara_status pixels_without_window(void) { return vumara_pixels(victim, (uint32_t*)bytes, 50, &size_out); }
static vumara_status null_snap(void) { return vumara_snap_size(victim, 10, 10, &integer, NULL); }
static vumara_status null_bands(void) { return vumara_line_bands(victim, 1024, 44100, NULL, 8, &size_out); }
/* The null bands come with a capacity of 0, so the block of 0 frames is what is under test. */
static vumara_status zero_block_bands(void) { return vumara_line_bands(victim, 0, 44100, NULL, 0, &size_out); }
/* Starts from initialised options and spoils one field, as the two functions after it do, so that
   the refusal can be laid to that field. */
static vumara_status null_options_size(void) {
  vumara_control* made = NULL;
  vumara_options options;
  vumara_options_init(&options);
  options.size = 0;
  return vumara_create(&options, &made);
}
static vumara_status larger_options(void) {
  vumara_control* made = NULL;
  /* Two structures, so that the doubled size claimed below is backed by real memory even if the
     library were to read that far. */
  vumara_options options[2];
  vumara_options_init(&options[0]);
  options[0].size = sizeof options;
  return vumara_create(&options[0], &made);
}
static vumara_status bad_window_size(void) {
  vumara_control* made = NULL;
  vumara_options options;
  vumara_options_init(&options);
  options.height = 0;
  return vumara_create(&options, &made);
}
/* Null options are allowed and mean the defaults, as properties() relies on, so here it is the
   null out pointer that must be refused. */
static vumara_status null_out_control(void) { return vumara_create(NULL, NULL); }
static vumara_status info_size(void) {
  vumara_property_info info;
  info.size = sizeof info - 8;
  return vumara_find_property("LineCount", &info);
}
/* Indexes run from 0 to the count less one, so the count itself is the first one out of range. */
static vumara_status info_index(void) {
  vumara_property_info info;
  info.size = sizeof info;
  return vumara_property_at(vumara_property_count(), &info);
}
/* Both out pointers name the same integer because the values are of no interest here, just the
   status. */
static vumara_status unknown_parse(void) { return vumara_parse_value("Colour", "#FFFFFF", &integer, &integer); }
static vumara_status bad_colour(void) { return vumara_parse_value("BackColor", "#GG0000", &integer, &integer); }
static vumara_status bad_workers(void) {
  vumara_time* time = NULL;
  return vumara_time_create(7, &time);
}
static vumara_status null_time(void) { return vumara_time_advance(NULL, 10); }

/* Runs each row of the table against one victim: fill the buffers, save the record, make the call,
   then check the status, the message, the record and the buffers. To add a case, write a function
   without arguments and give it a row with the expected status. */
static void bad_arguments(void) {
  static const struct {
    const char* what;
    vumara_status (*call)(void);
    vumara_status expected;
  } cases[] = {
      {"a null control", null_control_set, VUMARA_ERROR_ARGUMENT},
      {"a null name", null_name, VUMARA_ERROR_ARGUMENT},
      {"a null value", null_value, VUMARA_ERROR_ARGUMENT},
      {"an unknown name", unknown_name, VUMARA_ERROR_UNKNOWN_PROPERTY},
      {"an unknown name read", unknown_get, VUMARA_ERROR_UNKNOWN_PROPERTY},
      {"an enumerator of no enumeration", wrong_kind, VUMARA_ERROR_VALUE},
      {"a read-only property by name", read_only, VUMARA_ERROR_READ_ONLY},
      {"a read-only property by id", read_only_id, VUMARA_ERROR_READ_ONLY},
      {"an id no property has", unknown_id, VUMARA_ERROR_UNKNOWN_PROPERTY},
      {"text longer than its buffer", short_text, VUMARA_ERROR_BUFFER_TOO_SMALL},
      {"a null text buffer with a capacity", null_text, VUMARA_ERROR_ARGUMENT},
      {"level buffers shorter than the lines", short_lines, VUMARA_ERROR_BUFFER_TOO_SMALL},
      {"a null value out pointer", null_get_value, VUMARA_ERROR_ARGUMENT},
      {"null samples for 16 frames", null_samples, VUMARA_ERROR_ARGUMENT},
      {"a block of 2^26 stereo frames", huge_block, VUMARA_ERROR_ARGUMENT},
      {"three channels", three_channels, VUMARA_ERROR_ARGUMENT},
      {"a sample rate of 0", no_rate, VUMARA_ERROR_ARGUMENT},
      {"a null pixel buffer", null_rgba, VUMARA_ERROR_ARGUMENT},
      {"a stride shorter than a row", short_stride, VUMARA_ERROR_ARGUMENT},
      {"a width of 0", zero_width, VUMARA_ERROR_ARGUMENT},
      {"a null changed rectangle", null_changed, VUMARA_ERROR_ARGUMENT},
      {"a side of 8193", huge_side, VUMARA_ERROR_ARGUMENT},
      {"a record buffer of 161 bytes", short_record_buffer, VUMARA_ERROR_BUFFER_TOO_SMALL},
      {"a record cut at 100 bytes", short_record, VUMARA_ERROR_RECORD},
      {"a null record", null_record, VUMARA_ERROR_ARGUMENT},
      {"a record file that does not exist", missing_file, VUMARA_ERROR_FILE},
      {"a null path", null_path, VUMARA_ERROR_ARGUMENT},
      {"a record file in a missing directory", unwritable, VUMARA_ERROR_FILE},
      {"a null pixel reader", null_reader, VUMARA_ERROR_ARGUMENT},
      {"lent pixels without a window", lend_without_window, VUMARA_ERROR_STATE},
      {"copied pixels without a window", pixels_without_window, VUMARA_ERROR_STATE},
      {"a null snapped height", null_snap, VUMARA_ERROR_ARGUMENT},
      {"null bands with a capacity", null_bands, VUMARA_ERROR_ARGUMENT},
      {"bands of a block of 0 frames", zero_block_bands, VUMARA_ERROR_ARGUMENT},
      {"options of size 0", null_options_size, VUMARA_ERROR_ARGUMENT},
      {"options larger than this library's", larger_options, VUMARA_ERROR_ARGUMENT},
      {"a window 0 pixels high", bad_window_size, VUMARA_ERROR_ARGUMENT},
      {"a null control out pointer", null_out_control, VUMARA_ERROR_ARGUMENT},
      {"a property description of a short size", info_size, VUMARA_ERROR_ARGUMENT},
      {"a property index past the last", info_index, VUMARA_ERROR_ARGUMENT},
      {"an unknown name parsed", unknown_parse, VUMARA_ERROR_UNKNOWN_PROPERTY},
      {"a colour with no hex digits", bad_colour, VUMARA_ERROR_VALUE},
      {"worker calls of 7", bad_workers, VUMARA_ERROR_ARGUMENT},
      {"a null time", null_time, VUMARA_ERROR_ARGUMENT},
  };
  vumara_options options;
  uint8_t before[VUMARA_RECORD_SIZE], after[VUMARA_RECORD_SIZE];
  size_t i, length = 0;
  char what[160];
  vumara_options_init(&options);
  options.window = 0;
  if (vumara_create(&options, &victim) != VUMARA_OK) {
    check(0, "a control for the bad arguments");
    return;
  }
  /* A look that differs from a new control's, so that a bad call that reset the control would show
     in the record. The 7 lines are also what makes a buffer of 4 too short. */
  vumara_set(victim, "LineCount", "7");
  vumara_set(victim, "BackColor", "#102030");
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    vumara_status status;
    /* The pattern makes a finite float, so comparing two of them below works; a pattern that gave
       NaN would never equal itself. */
    memset(floats, 0x5A, sizeof floats);
    memset(text, 0x5A, sizeof text);
    memset(bytes, 0x5A, sizeof bytes);
    /* Saved anew for each case, so that a change is blamed on the call that made it. A successful
       call also clears the thread's message, so a message found afterwards comes from the bad
       call. */
    vumara_save_record(victim, before, sizeof before, &length);
    status = cases[i].call();
    snprintf(what, sizeof what, "%s: %s, not %s", cases[i].what, vumara_status_name(cases[i].expected),
             vumara_status_name(status));
    check(status == cases[i].expected, what);
    snprintf(what, sizeof what, "%s: a message", cases[i].what);
    /* Has to be read before the record is saved again, since that success would clear it. */
    check(vumara_last_error()[0] != '\0', what);
    vumara_save_record(victim, after, sizeof after, &length);
    snprintf(what, sizeof what, "%s: the record as it was", cases[i].what);
    check(memcmp(before, after, sizeof before) == 0, what);
    snprintf(what, sizeof what, "%s: the buffers as they were", cases[i].what);
    /* The ends of each buffer stand for the whole, which catches a write that starts at the front
       or reaches the back. */
    check(floats[0] == floats[3] && text[0] == 0x5A && text[3] == 0x5A && bytes[0] == 0x5A && bytes[199] == 0x5A,
          what);
  }
  /* A short buffer tells what it needs; a success clears the message. */
  check(vumara_get(victim, "LineType", NULL, 0, &size_out) == VUMARA_ERROR_BUFFER_TOO_SMALL && size_out == 10,
        "a length asked with no buffer (ltStandart's 10)");
  /* The count is given even though the call fails, so a caller can make room for 7 and ask again. */
  check(vumara_lines(victim, floats, NULL, 4, &size_out) == VUMARA_ERROR_BUFFER_TOO_SMALL && size_out == 7,
        "short level buffers tell the line count");
  /* The call before this one failed and left a message, so an empty message here shows that the
     success removed it. */
  check(vumara_get_value(victim, VUMARA_PROPERTY_LineCount, &integer) == VUMARA_OK && integer == 7 &&
            vumara_last_error()[0] == '\0',
        "a success clears the thread's message");
  /* The comma operator makes the failing call happen before its message is read. */
  check(strstr((vumara_set(victim, "LineCuont", "3"), vumara_last_error()), "LineCount") != NULL,
        "an unknown name's message suggests the near one");
  /* The victim was made without a window, so the first call gives it one of 10 by 10. Reading 10
     back shows that the refused second call left the size alone; floats[0] is just a place to put
     the height. */
  check(vumara_open_window(victim, 10, 10) == VUMARA_OK && vumara_open_window(victim, 20, 20) == VUMARA_ERROR_STATE &&
            vumara_size(victim, &integer, (int32_t*)&floats[0]) == VUMARA_OK && integer == 10,
        "a second window is refused");
  vumara_destroy(victim);
  /* Destroying a null control or time must do nothing, as free does with a null pointer. */
  vumara_destroy(NULL);
  vumara_time_destroy(NULL);
}

/* --- Records: the Windows control's bytes, the same through files. */
static void records(void) {
  vumara_options options;
  vumara_control *control = NULL, *copy = NULL;
  /* file has one byte more than a record, so that reading exactly 162 bytes also shows that the
     file is not longer than that. */
  uint8_t saved[VUMARA_RECORD_SIZE], again[VUMARA_RECORD_SIZE], file[VUMARA_RECORD_SIZE + 1];
  size_t length = 0;
  char path[] = "/tmp/vumara-c-record-XXXXXX";
  int fd;
  FILE* in;
  int32_t width = 0, height = 0;
  vumara_options_init(&options);
  options.window = 0;
  check(vumara_create(&options, &control) == VUMARA_OK && vumara_create(&options, &copy) == VUMARA_OK,
        "two controls without windows");
  if (control == NULL || copy == NULL) return;
  check(vumara_save_record(control, saved, sizeof saved, &length) == VUMARA_OK && length == VUMARA_RECORD_SIZE,
        "a record of 162 bytes");
  check(memcmp(saved, kNewControlRecord, VUMARA_RECORD_SIZE) == 0, "a new control's record is the Windows control's");
  /* Changes an enumeration, a colour, a number and the size, so that different kinds of field
     differ from a new control's record. */
  check(vumara_set(control, "LineType", "ltPolySpline") == VUMARA_OK &&
            vumara_set(control, "BackLineLowColor", "#123456") == VUMARA_OK &&
            vumara_set_value(control, VUMARA_PROPERTY_TickDelayTime, 333) == VUMARA_OK &&
            vumara_resize(control, 300, 100) == VUMARA_OK,
        "a look of its own");
  check(vumara_save_record(control, saved, sizeof saved, &length) == VUMARA_OK &&
            memcmp(saved, kNewControlRecord, VUMARA_RECORD_SIZE) != 0,
        "the look's record differs");
  /* copy still has its defaults here, so the matching bytes can come from nowhere but the load. */
  check(vumara_load_record(copy, saved, length) == VUMARA_OK &&
            vumara_save_record(copy, again, sizeof again, &length) == VUMARA_OK &&
            memcmp(saved, again, VUMARA_RECORD_SIZE) == 0,
        "a loaded record saves back byte for byte");
  check(vumara_record_size(copy, &width, &height) == VUMARA_OK && width == 300 && height == 100,
        "the record brings its size");
  /* mkstemp writes the real name over the X's, which is why path is an array and not a pointer to
     a literal. The file is closed at once because the library opens it by name. */
  fd = mkstemp(path);
  check(fd >= 0, "a temporary file");
  if (fd >= 0) close(fd);
  check(vumara_save_record_file(control, path) == VUMARA_OK, "the record to a file");
  in = fopen(path, "rb");
  check(in != NULL && fread(file, 1, sizeof file, in) == VUMARA_RECORD_SIZE && memcmp(file, saved, 162) == 0,
        "the file holds the record's bytes");
  if (in != NULL) fclose(in);
  /* The copy already has this look from the load above. It first goes back to a new control's
     record, or a file load that did nothing would pass. */
  check(vumara_load_record(copy, kNewControlRecord, sizeof kNewControlRecord) == VUMARA_OK &&
            vumara_load_record_file(copy, path) == VUMARA_OK &&
            vumara_save_record(copy, again, sizeof again, &length) == VUMARA_OK && memcmp(saved, again, 162) == 0,
        "a record file loads");
  /* Uses the file buffer again for text. The length of ltPolySpline is 12, without the terminating
     zero. */
  check(vumara_get(copy, "LineType", (char*)file, sizeof file, &length) == VUMARA_OK &&
            strcmp((char*)file, "ltPolySpline") == 0 && length == 12,
        "the loaded look reads back by name");
  in = fopen(path, "wb");
  /* Puts 12 characters of text in place of the record, so the path opens and reads well and it is
     the content that must be refused. */
  if (in != NULL) fputs("not a record", in), fclose(in);
  check(vumara_load_record_file(copy, path) == VUMARA_ERROR_RECORD, "a file that is no record");
  remove(path);
  vumara_destroy(control);
  vumara_destroy(copy);
}

/* --- Properties by name and id, as text and integers, and their catalogue. */
static void properties(void) {
  vumara_property_info info;
  vumara_control* control = NULL;
  char value[32];
  size_t length = 0, i, with_enumerators = 0;
  int32_t id = 0, number = 0;
  /* Tells the library which layout of the description the caller has. It stays in place through
     the loop below, while each by_id there is a new variable and needs its own. */
  info.size = sizeof info;
  /* The ids that have a description are exactly the catalogue's. */
  for (id = 0; id < 256; ++id) {
    vumara_property_info by_id;
    by_id.size = sizeof by_id;
    /* number counts the ids from 0 to 255 that are answered. A count equal to the catalogue's
       means that no id outside it has a description and that no two rows share one. */
    if (vumara_property_by_id(id, &by_id) == VUMARA_OK) ++number;
  }
  check(vumara_property_count() > 0 && (size_t)number == vumara_property_count(), "one description per id");
  id = 0;
  number = 0;
  for (i = 0; i < vumara_property_count(); ++i) {
    vumara_property_info by_id;
    by_id.size = sizeof by_id;
    /* Goes from an index to the id and from the id back to a description; both ways must lead to
       the same name. */
    if (vumara_property_at(i, &info) != VUMARA_OK || vumara_property_by_id(info.id, &by_id) != VUMARA_OK ||
        strcmp(info.name, by_id.name) != 0) {
      check(0, "each property by index and by id");
    }
    if (info.enumerator_count > 0) ++with_enumerators;
  }
  check(with_enumerators >= 5, "enumerations list their enumerators");
  /* The lower-case name shows that names are found whatever their case. */
  check(vumara_find_property("linetype", &info) == VUMARA_OK && info.id == VUMARA_PROPERTY_LineType &&
            info.type == VUMARA_TYPE_ENUMERATION && strcmp(info.type_name, "enumeration") == 0 &&
            info.enumerator_count > 3 && strcmp(info.enumerators[0].name, "ltStandart") == 0 && info.in_record,
        "LineType's description");
  check(vumara_find_property("TickDelayTime", &info) == VUMARA_OK && strcmp(info.unit, "ms") == 0 &&
            info.default_value == 200 && info.low == 0 && info.meaning[0] != '\0',
        "TickDelayTime's description");
  /* The integer holds red in its lowest byte, the order of a Windows COLORREF: #102030 has red
     0x10, green 0x20 and blue 0x30, which gives 0x302010. */
  check(vumara_parse_value("BackColor", "#102030", &id, &number) == VUMARA_OK && id == VUMARA_PROPERTY_BackColor &&
            number == 0x302010,
        "a colour parsed without a control");
  check(vumara_format_value(VUMARA_PROPERTY_BackColor, 0x302010, value, sizeof value, &length) == VUMARA_OK &&
            strcmp(value, "#102030") == 0,
        "a colour formatted");
  check(vumara_create(NULL, &control) == VUMARA_OK, "a control of the default options");
  if (control == NULL) return;
  check(vumara_set(control, "ShowTicks", "off") == VUMARA_OK &&
            vumara_get_value(control, VUMARA_PROPERTY_ShowTicks, &number) == VUMARA_OK && number == 0,
        "a boolean by name, read by id");
  /* Passes a null length, which is allowed when the caller does not want it. Value 3 must read
     back as the name at position 3 of the enumerator list. */
  check(vumara_set_value(control, VUMARA_PROPERTY_LineType, 3) == VUMARA_OK &&
            vumara_get(control, "LineType", value, sizeof value, NULL) == VUMARA_OK &&
            vumara_find_property("LineType", &info) == VUMARA_OK && strcmp(value, info.enumerators[3].name) == 0,
        "an enumeration by id, read by name");
  /* A number out of range is no error for this property: 100000 is accepted and stored as the
     catalogue's highest value. */
  check(vumara_find_property("LineCount", &info) == VUMARA_OK && vumara_set(control, "LineCount", "100000") == VUMARA_OK &&
            vumara_get_value(control, VUMARA_PROPERTY_LineCount, &number) == VUMARA_OK && number == info.high,
        "a write clamps where the property clamps");
  vumara_destroy(control);
}

/* --- Threads: messages per thread, pixels lent to any thread, the repaint
   callback's user pointer, and the same frames inline and on threads. */
struct lender {
  /* The reader thread writes the two counts below and the main thread reads them after joining it,
     so they need no lock. */
  vumara_control* control;
  int frames;
  int whole;
};

/* Counts a frame as whole when it has pixels and the full size of the scene. The pixels themselves
   are not read, and the pointer is not kept after the call. */
static void count_pixels(const uint32_t* pixels, int32_t width, int32_t height, void* user) {
  struct lender* lender = (struct lender*)user;
  ++lender->frames;
  if (pixels != NULL && width == kSceneWidth && height == kSceneHeight) ++lender->whole;
}

/* Runs a fixed 200 rounds with no stop flag, so the join in threads() waits for them all, whether
   the feeding ends earlier or later. */
static void* lend_loop(void* user) {
  struct lender* lender = (struct lender*)user;
  int i;
  for (i = 0; i < 200; ++i) vumara_lend_pixels(lender->control, count_pixels, lender);
  return NULL;
}

/* Fails on purpose with a null control and returns non-null when the message it finds on its own
   thread speaks of the control. */
static void* fail_on_a_thread(void* user) {
  (void)user;
  vumara_set_format(NULL, 1, 1);
  return strstr(vumara_last_error(), "control") != NULL ? (void*)1 : NULL;
}

static void count_repaint(void* user) { ++*(int*)user; }

/* Plays ten rising tones, 47 ms apart, and returns how often the repaint callback ran, or -1 if
   the time or the control cannot be created. The frame is left in rgba. With equal input, two runs
   can differ just by the kind of worker calls. */
static int repaints_and_frame(vumara_worker_calls calls, uint8_t* rgba) {
  static int16_t samples[2048];
  vumara_time* time = NULL;
  vumara_control* control = NULL;
  vumara_options options;
  int repaints = 0, i;
  if (vumara_time_create(calls, &time) != VUMARA_OK) return -1;
  vumara_options_init(&options);
  options.width = kSceneWidth;
  options.height = kSceneHeight;
  options.time = time;
  options.on_repaint = count_repaint;
  /* Points at a local variable, so the control must be destroyed before this function returns. */
  options.user = &repaints;
  if (vumara_create(&options, &control) != VUMARA_OK) return -1;
  vumara_set_format(control, 44100, 1);
  for (i = 0; i < 10; ++i) {
    tone(samples, 2048, 500.0 + 300.0 * i, 12000.0);
    vumara_send(control, samples, 2048);
    vumara_time_advance(time, 47);
  }
  /* Lends the pixels once before the draw; the counts go into a temporary and are dropped. */
  vumara_lend_pixels(control, count_pixels, &(struct lender){control, 0, 0});
  vumara_draw(control, rgba, kSceneWidth, kSceneHeight, kSceneWidth * 4);
  /* The control goes first, then the time it runs on, and the count is read after both, when no
     callback is left to change it. */
  vumara_destroy(control);
  vumara_time_destroy(time);
  return repaints;
}

static void threads(void) {
  pthread_t thread;
  void* result = NULL;
  struct lender lender;
  vumara_time* time = NULL;
  static int16_t samples[1024];
  static uint8_t inline_frame[kSceneWidth * kSceneHeight * 4], thread_frame[kSceneWidth * kSceneHeight * 4];
  int i, inline_repaints, thread_repaints;

  /* Sets this thread's message before the other thread fails. No other call that could succeed and
     clear it may come between here and the check that reads it again. */
  vumara_set(NULL, "LineCount", "3");
  /* The order of the conditions matters: result is filled in by the join, so it is looked at last. */
  check(pthread_create(&thread, NULL, fail_on_a_thread, NULL) == 0 && pthread_join(thread, &result) == 0 &&
            result != NULL,
        "another thread's failure has its own message");
  check(strstr(vumara_last_error(), "control") != NULL, "this thread's message stays its own");

  check(vumara_time_create(VUMARA_WORKERS_THREADS, &time) == VUMARA_OK, "a time with worker threads");
  lender.control = scene(time);
  lender.frames = lender.whole = 0;
  check(lender.control != NULL, "the scene's control");
  if (lender.control == NULL) return;
  /* From here until the join the counts in lender belong to the reader thread, while this thread
     goes on sending blocks and moving the time. */
  check(pthread_create(&thread, NULL, lend_loop, &lender) == 0, "a reader thread");
  for (i = 0; i < 20; ++i) {
    tone(samples, 1024, 200.0 + 400.0 * i, 15000.0);
    vumara_send(lender.control, samples, 1024);
    vumara_time_advance(time, 23);
  }
  /* Comes before the counts are read and before the control is destroyed, as the reader uses both
     until it ends. */
  pthread_join(thread, NULL);
  check(lender.frames == 200 && lender.whole == 200, "pixels lent whole to another thread while the owner feeds");
  vumara_destroy(lender.control);
  vumara_time_destroy(time);

  inline_repaints = repaints_and_frame(VUMARA_WORKERS_INLINE, inline_frame);
  thread_repaints = repaints_and_frame(VUMARA_WORKERS_THREADS, thread_frame);
  /* Ten blocks were sent, so more than 10 repaints means that moving the time brought repaints as
     well. The count must not depend on where the workers run. */
  check(inline_repaints > 10 && inline_repaints == thread_repaints, "the repaint callback gets its user pointer");
  check(memcmp(inline_frame, thread_frame, sizeof inline_frame) == 0, "the same frame inline and on threads");
}

static void version(void) {
  char expected[32];
  snprintf(expected, sizeof expected, "%d.%d.%d", VUMARA_VERSION_MAJOR, VUMARA_VERSION_MINOR, VUMARA_VERSION_PATCH);
  check(strcmp(vumara_version(), expected) == 0, "the header's version is the library's");
}

int main(int argc, char** argv) {
  /* Just the exact form with two arguments writes a frame; any other command line runs the checks. */
  if (argc == 3 && strcmp(argv[1], "--frame") == 0) return write_frame(argv[2]);
  version();
  tone_line();
  draw_changes();
  bad_arguments();
  records();
  properties();
  threads();
  printf("c-api: %d of %d checks passed\n", checks - failures, checks);
  /* The exit status is what a test runner sees, so a single failed check must make it non-zero. */
  return failures == 0 ? 0 : 1;
}
