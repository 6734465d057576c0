"""The Python module over the C interface: a tone's line, bad arguments
(each an Error with the library's message, changing nothing), records byte
for byte the Windows control's, the thread rules, and the scene's frame
equal to the C program's byte for byte.

    VUMARA_C_API_TEST=path/to/c_api_test /usr/bin/python3 -m pytest tests/python
"""
import array
import math
import os
import pathlib
import re
import subprocess
import sys
import threading

import numpy
import pytest

import vumara

ROOT = pathlib.Path(__file__).resolve().parents[2]


def golden_record():
    """The new control's record of tests/control/new_control_record.h."""
    text = (ROOT / "tests/control/new_control_record.h").read_text()
    body = text[text.index("{"):text.index("};")]
    body = re.sub(r"/\*.*?\*/", "", body, flags=re.S)
    return bytes(int(byte, 16) for byte in re.findall(r"0x([0-9A-Fa-f]{2})", body))


def tone(frames, hz, amplitude):
    # The C program's samples exactly: libm's sin, rounded half to even.
    return array.array("h", (int(round(amplitude * math.sin(2.0 * math.pi * hz * i / 44100.0)))
                             for i in range(frames)))


# The scene of tests/capi/c_api_test.c.
SCENE_WIDTH, SCENE_HEIGHT = 320, 120


def scene(time):
    control = vumara.Control(SCENE_WIDTH, SCENE_HEIGHT, time=time)
    control.set("LineCount", "32")
    control.set("LineType", "ltColorTransform")
    control.set_format(44100, 1)
    control.send(tone(2048, 1000.0, 20000.0))
    time.advance(60)
    return control


def test_a_tone_lights_the_line_whose_band_holds_it():
    with vumara.Control(window=False) as control:
        control.set("LineCount", 32)
        control.set("FFTViewType", "fftViewNormal")
        control.set_format(44100, 1)
        control.send(numpy.frombuffer(tone(4096, 2000.0, 16000.0).tobytes(), numpy.int16))
        levels, ticks = control.lines()
        assert levels.dtype == numpy.float32 and levels.shape == (32,)
        bands = control.line_bands(4096, 44100)
        home = next(i for i, band in enumerate(bands) if band and band.low_hz <= 2000.0 <= band.high_hz)
        loudest = int(numpy.argmax(levels))
        assert loudest in (home, home + 1)
        assert levels[loudest] > -85.0 and ticks[loudest] == levels[loudest]
        assert levels[(loudest + 8) % 32] == -91.0
        # Silence drops the level at once; the tick holds above it.
        control.send(numpy.zeros(4096, numpy.int16))
        levels, ticks = control.lines()
        assert levels[loudest] == -91.0 and ticks[loudest] > -85.0


def test_samples_come_as_arrays_bytes_or_ints_alike():
    block = tone(1024, 3000.0, 9000.0)
    readings = []
    for samples in (block, block.tobytes(), bytearray(block.tobytes()), list(block),
                    numpy.array(block, numpy.int16)):
        with vumara.Control(window=False) as control:
            control.set_format(44100, 1)
            control.send(samples)
            readings.append(control.lines()[0].tobytes())
    assert len(set(readings)) == 1


def _new():
    control = vumara.Control(window=False)
    control.set("LineCount", "7")
    control.set("BackColor", "#102030")
    return control


BAD = [
    ("an unknown name", lambda c: c.set("LineCuont", "3"), "VUMARA_ERROR_UNKNOWN_PROPERTY", "LineCount"),
    ("an unknown name read", lambda c: c.get("Nothing"), "VUMARA_ERROR_UNKNOWN_PROPERTY", "Nothing"),
    ("an enumerator of no enumeration", lambda c: c.set("LineType", "ltNothing"), "VUMARA_ERROR_VALUE", "ltNothing"),
    ("a read-only property", lambda c: c.set("ArrayChannels", "MONO"), "VUMARA_ERROR_READ_ONLY", "read-only"),
    ("a read-only property by id", lambda c: c.set_value(39, 8000), "VUMARA_ERROR_READ_ONLY", "read-only"),
    ("an id no property has", lambda c: c.set_value(30, 1), "VUMARA_ERROR_UNKNOWN_PROPERTY", "30"),
    ("three channels", lambda c: c.set_format(44100, 3), "VUMARA_ERROR_ARGUMENT", "3"),
    ("a sample rate of 0", lambda c: c.set_format(0, 2), "VUMARA_ERROR_ARGUMENT", "0"),
    ("half a stereo frame", lambda c: c.send([1, 2, 3]), "VUMARA_ERROR_ARGUMENT", "frames"),
    ("samples of another type", lambda c: c.send(numpy.zeros(4, numpy.float32)), "VUMARA_ERROR_ARGUMENT", "int16"),
    ("an odd number of bytes", lambda c: c.send(b"\0\0\0"), "VUMARA_ERROR_ARGUMENT", "bytes"),
    ("a picture 0 wide", lambda c: c.draw(0, 10), "VUMARA_ERROR_ARGUMENT", "0 x 10"),
    ("a side of 8193", lambda c: c.resize(8193, 10), "VUMARA_ERROR_ARGUMENT", "8193"),
    ("a record cut at 100 bytes", lambda c: c.load_record(golden_record()[:100]), "VUMARA_ERROR_RECORD", "record"),
    ("a missing record file", lambda c: c.load_record_file("/nonexistent/look.rec"), "VUMARA_ERROR_FILE",
     "/nonexistent/look.rec"),
    ("a record file in a missing directory", lambda c: c.save_record_file("/nonexistent/look.rec"),
     "VUMARA_ERROR_FILE", "/nonexistent"),
    ("pixels without a window", lambda c: c.pixels(), "VUMARA_ERROR_STATE", "window"),
    ("pixels lent without a window", lambda c: c.lend_pixels(lambda *a: None), "VUMARA_ERROR_STATE", "window"),
    ("bands of a block of 0 frames", lambda c: c.line_bands(0, 44100), "VUMARA_ERROR_ARGUMENT", "0"),
    ("an unknown name parsed", lambda c: vumara.parse_value("Colour", "#FFFFFF"), "VUMARA_ERROR_UNKNOWN_PROPERTY",
     "Colour"),
    ("a colour with no hex digits", lambda c: vumara.parse_value("BackColor", "#GG0000"), "VUMARA_ERROR_VALUE",
     "#GG0000"),
    ("a property id none has", lambda c: vumara.property_by_id(99), "VUMARA_ERROR_UNKNOWN_PROPERTY", "99"),
    ("a window 0 pixels high", lambda c: vumara.Control(402, 0), "VUMARA_ERROR_ARGUMENT", "402 x 0"),
    ("a value neither text nor int", lambda c: c.set("LineCount", 3.5), "VUMARA_ERROR_ARGUMENT", "float"),
]


@pytest.mark.parametrize("call,status,words", [case[1:] for case in BAD], ids=[case[0] for case in BAD])
def test_a_bad_argument_raises_the_library_message_and_changes_nothing(call, status, words):
    with _new() as control:
        before = control.save_record()
        with pytest.raises(vumara.Error) as caught:
            call(control)
        assert caught.value.status == status
        assert words in str(caught.value)
        assert control.save_record() == before


def test_a_closed_control_or_time_refuses_calls():
    time = vumara.Time("inline")
    control = vumara.Control(10, 10, time=time)
    with pytest.raises(vumara.Error, match="still runs"):
        time.close()
    control.close()
    control.close()
    with pytest.raises(vumara.Error, match="closed"):
        control.lines()
    time.close()
    with pytest.raises(vumara.Error, match="closed"):
        time.advance(1)
    with pytest.raises(vumara.Error):
        vumara.Time("sometimes")


def test_records_are_the_windows_controls_bytes(tmp_path):
    with vumara.Control(window=False) as control, vumara.Control(window=False) as copy:
        assert control.save_record() == golden_record()
        control.set("LineType", "ltPolySpline")
        control.set("BackLineLowColor", "#123456")
        control.set_value("TickDelayTime", 333)
        control.resize(300, 100)
        record = control.save_record()
        assert len(record) == vumara.RECORD_SIZE and record != golden_record()
        copy.load_record(record)
        assert copy.save_record() == record
        assert copy.record_size == (300, 100)
        path = tmp_path / "look.rec"
        control.save_record_file(path)
        assert path.read_bytes() == record
        copy.load_record(golden_record())
        copy.load_record_file(str(path))
        assert copy.save_record() == record and copy.get("LineType") == "ltPolySpline"


def test_properties_by_name_and_id_as_text_and_integers():
    catalogue = vumara.properties()
    assert catalogue and len({p.id for p in catalogue}) == len({p.name for p in catalogue}) == len(catalogue)
    assert [vumara.property_by_id(p.id).name for p in catalogue] == [p.name for p in catalogue]
    line_type = vumara.find_property("linetype")
    assert line_type.type == "enumeration" and line_type.enumerators[0] == ("ltStandart", 0) and line_type.in_record
    delay = vumara.find_property("TickDelayTime")
    assert (delay.unit, delay.default, delay.low) == ("ms", 200, 0) and delay.meaning
    assert vumara.parse_value("BackColor", "#102030") == (11, 0x302010)
    assert vumara.format_value("BackColor", 0x302010) == "#102030"
    with vumara.Control() as control:
        control.set("ShowTicks", "off")
        assert control.get_value("ShowTicks") == 0 and control.get("ShowTicks") == "false"
        control.set_value(36, 3)
        assert control.get("LineType") == line_type.enumerators[3].name
        control.set("LineCount", 100000)
        assert control.get_value(24) == vumara.find_property("LineCount").high
        control.set("AutoRepaint", True)
        assert control.get("AutoRepaint") == "true"


def test_each_thread_reads_its_own_message():
    seen = {}

    def fail():
        with pytest.raises(vumara.Error) as caught:
            vumara.find_property("Elsewhere")
        seen["other"] = str(caught.value)

    with pytest.raises(vumara.Error) as here:
        vumara.find_property("Here")
    thread = threading.Thread(target=fail)
    thread.start()
    thread.join()
    assert "Here" in str(here.value) and "Elsewhere" in seen["other"]


def test_pixels_are_lent_whole_to_another_thread_while_the_owner_feeds():
    time = vumara.Time("threads")
    control = scene(time)
    frames = []

    def lend():
        for _ in range(100):
            control.lend_pixels(lambda pixels, w, h: frames.append((pixels.shape, w, h, int(pixels[0, 0]))))

    reader = threading.Thread(target=lend)
    reader.start()
    for i in range(20):
        control.send(tone(1024, 200.0 + 400.0 * i, 15000.0))
        time.advance(23)
    reader.join()
    assert len(frames) == 100
    assert all(f[:3] == ((SCENE_HEIGHT, SCENE_WIDTH), SCENE_WIDTH, SCENE_HEIGHT) for f in frames)
    control.close()
    time.close()


def repaints_and_frame(calls):
    time = vumara.Time(calls)
    repaints = []
    control = vumara.Control(SCENE_WIDTH, SCENE_HEIGHT, time=time, on_repaint=lambda: repaints.append(1))
    control.set_format(44100, 1)
    for i in range(10):
        control.send(tone(2048, 500.0 + 300.0 * i, 12000.0))
        time.advance(47)
    frame = control.draw()
    window = control.pixels()
    control.close()
    time.close()
    return len(repaints), frame, window


def test_the_repaint_callback_and_frames_are_the_same_inline_and_on_threads():
    inline = repaints_and_frame("inline")
    threads = repaints_and_frame("threads")
    assert inline[0] > 10 and inline[0] == threads[0]
    assert inline[1].shape == (SCENE_HEIGHT, SCENE_WIDTH, 4) and inline[1].dtype == numpy.uint8
    assert numpy.array_equal(inline[1], threads[1])
    # The window's pixels are the drawn picture's, as 0x00RRGGBB.
    rgb = inline[1][:, :, :3].astype(numpy.uint32)
    assert numpy.array_equal((rgb[:, :, 0] << 16) | (rgb[:, :, 1] << 8) | rgb[:, :, 2], inline[2])


def test_the_frame_is_the_c_programs_byte_for_byte(tmp_path):
    program = os.environ.get("VUMARA_C_API_TEST")
    if not program:
        pytest.skip("VUMARA_C_API_TEST names no C test program")
    raw = tmp_path / "frame.rgba"
    subprocess.run([program, "--frame", str(raw)], check=True)
    time = vumara.Time("inline")
    control = scene(time)
    frame = control.draw()
    control.close()
    time.close()
    assert frame.tobytes() == raw.read_bytes()


def test_write_png_writes_what_draw_gives(tmp_path):
    with vumara.Control(40, 20) as control:
        frame = control.draw()
    path = tmp_path / "frame.png"
    vumara.write_png(path, frame)
    data = path.read_bytes()
    assert data.startswith(b"\x89PNG\r\n\x1a\n") and data[16:24] == (40).to_bytes(4, "big") + (20).to_bytes(4, "big")


def test_the_version_is_the_headers():
    header = (ROOT / "include/vumara/version.h").read_text()
    parts = [re.search(r"#define VUMARA_VERSION_%s (\d+)" % part, header).group(1)
             for part in ("MAJOR", "MINOR", "PATCH")]
    assert vumara.version() == ".".join(parts) == vumara.__version__


def test_without_numpy_the_module_gives_lists_and_bytes(tmp_path):
    # A fresh interpreter where numpy cannot be imported.
    script = """
import sys
sys.modules["numpy"] = None
import vumara
assert vumara.numpy is None
time = vumara.Time("inline")
control = vumara.Control(32, 16, time=time)
control.set("LineCount", "8")
control.set_format(44100, 1)
control.send([int(8000 * ((i % 20) - 10) / 10) for i in range(1024)])
time.advance(40)
levels, ticks = control.lines()
assert isinstance(levels, list) and len(levels) == 8 and max(levels) > -91
rgba = control.draw()
assert isinstance(rgba, bytes) and len(rgba) == 32 * 16 * 4
window = control.pixels()
assert len(window) == 16 and len(window[0]) == 32
assert window[3][5] == (rgba[(3 * 32 + 5) * 4] << 16) | (rgba[(3 * 32 + 5) * 4 + 1] << 8) | rgba[(3 * 32 + 5) * 4 + 2]
seen = []
control.lend_pixels(lambda pixels, w, h: seen.append((len(pixels), w, h)))
assert seen == [(32 * 16, 32, 16)]
vumara.write_png(sys.argv[1], (rgba, 32, 16))
control.close()
time.close()
print("ok")
"""
    path = tmp_path / "frame.png"
    result = subprocess.run([sys.executable, "-c", script, str(path)],
                            capture_output=True, text=True)
    assert result.stdout.strip() == "ok", result.stderr
    assert path.read_bytes().startswith(b"\x89PNG")
