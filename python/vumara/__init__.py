"""The vumara audio-spectrum control from Python.

A Control takes blocks of 16-bit PCM, turns each block into one level in
decibels per line (bar), keeps a peak tick per line that holds and then
falls, and draws segmented LED bars or curves. Its look is its property set,
by the names the tool uses ("LineCount", "LineType", "BackColor", ...),
which saves to and loads from a 162-byte record.

    import vumara
    time = vumara.Time("inline")             # or None: the system clock
    control = vumara.Control(640, 240, time=time)
    control.set("LineType", "ltColorTransform")
    control.set_format(44100, 2)
    control.send(samples)                    # int16, interleaved
    time.advance(23)                         # the ticks fall on your time
    levels, ticks = control.lines()          # numpy float32 arrays
    frame = control.draw()                   # H x W x 4 uint8 (RGBA)

This module calls the library's C interface (<vumara/vumara_c.h>) through
ctypes, so it needs no compiler; numpy, where installed, gives arrays.
Every failure raises vumara.Error with the library's message. A control
belongs to the thread that made it: call its methods there (lend_pixels
alone may be called from any thread), and close it there, or use it as a
context manager.
"""

import array
import ctypes
import os
import struct
import zlib
from collections import namedtuple

from ._native import _REPAINT, _PIXEL_READER, _Band, _Options, _PropertyInfo, _c, _control_p, _time_p

try:
    import numpy
except ImportError:  # plain lists and bytes then
    numpy = None

__all__ = [
    "Band", "Control", "Enumerator", "Error", "PropertyInfo", "Time", "find_property", "format_value",
    "parse_value", "properties", "property_by_id", "transform_length", "version", "write_png", "RECORD_SIZE",
]

RECORD_SIZE = 162

_OK = 0
_BUFFER_TOO_SMALL = 5


class Error(Exception):
    """A call the library refused: str(error) is its message, `status` the
    C interface's vumara_status name ("VUMARA_ERROR_VALUE")."""

    def __init__(self, message, status="VUMARA_ERROR_ARGUMENT"):
        super().__init__(message)
        self.status = status


def _check(status):
    # The message is the calling thread's, read before any other call.
    if status != _OK:
        message = _c["last_error"]().decode("utf-8", "replace")
        raise Error(message, _c["status_name"](status).decode())


def _text(value, what):
    if isinstance(value, bytes):
        return value
    if isinstance(value, bool):  # before int: True is an int
        return b"true" if value else b"false"
    if isinstance(value, (int, str)):
        return str(value).encode("utf-8")
    raise Error("%s must be text or an integer, not %s" % (what, type(value).__name__))


def _path(path):
    return os.fsencode(path)


def version():
    """The running library's version, "2.0.0"."""
    return _c["version"]().decode()


__version__ = version()


def transform_length(block_frames):
    """The transform length for a block of `block_frames` frames: the largest
    power of four not above it; 0 for a count below 1."""
    return _c["transform_length"](int(block_frames))


# --- The property catalogue.

Enumerator = namedtuple("Enumerator", "name value")
PropertyInfo = namedtuple(
    "PropertyInfo", "name id type default low high enumerators unit meaning accepts read_only in_record")
PropertyInfo.__doc__ = """What a person needs to know of a property: its name ("LineCount"), id,
type ("integer", "colour", "boolean" or "enumeration"), default, the range
a write can store (low, high), enumerators (Enumerator(name, value) for
enumerations), unit ("ms", "px", ...), meaning, what a write accepts, and
whether it is read-only and kept in the record."""


def _info(fill, *arguments):
    info = _PropertyInfo()
    info.size = ctypes.sizeof(_PropertyInfo)
    _check(fill(*arguments, ctypes.byref(info)))
    enumerators = tuple(Enumerator(info.enumerators[i].name.decode(), info.enumerators[i].value)
                        for i in range(info.enumerator_count))
    return PropertyInfo(info.name.decode(), info.id, info.type_name.decode(), info.default_value, info.low,
                        info.high, enumerators, info.unit.decode(), info.meaning.decode(), info.accepts.decode(),
                        bool(info.read_only), bool(info.in_record))


def properties():
    """Every property, in the order of the automation interface."""
    return [_info(_c["property_at"], i) for i in range(_c["property_count"]())]


def find_property(name):
    """The property called `name` (any case); Error for none."""
    return _info(_c["find_property"], _text(name, "a property name"))


def property_by_id(property_id):
    """The property with the id `property_id`; Error for none."""
    return _info(_c["property_by_id"], int(property_id))


def _property_id(key):
    return find_property(key).id if isinstance(key, (str, bytes)) else int(key)


def parse_value(name, text):
    """Reads `text` as a value of the property called `name` as Control.set
    does, without a control: (id, value)."""
    property_id, value = ctypes.c_int32(), ctypes.c_int32()
    _check(_c["parse_value"](_text(name, "a property name"), _text(text, "a value"), ctypes.byref(property_id),
                             ctypes.byref(value)))
    return property_id.value, value.value


def _read_text(call, *arguments):
    length = ctypes.c_size_t()
    status = call(*arguments, None, 0, ctypes.byref(length))
    if status not in (_OK, _BUFFER_TOO_SMALL):
        _check(status)
    text = ctypes.create_string_buffer(length.value + 1)
    _check(call(*arguments, text, len(text), ctypes.byref(length)))
    return text.value.decode()


def format_value(key, value):
    """The value of a property (by name or id) as text the way Control.get
    gives it."""
    return _read_text(_c["format_value"], _property_id(key), int(value))


# --- Time and the control.

class Time:
    """Time that moves only when the caller moves it, for offline rendering:
    the same input then gives the same frames on every machine. `calls`
    "threads": each worker keeps a thread of its own, which advance wakes
    and waits for; "inline": advance makes the workers' calls itself (the
    same frames for less work). It must outlive the controls made on it
    (a Control keeps a reference)."""

    _CALLS = {"threads": 0, "inline": 1}

    def __init__(self, calls="threads"):
        if calls not in self._CALLS:
            raise Error("worker calls are \"threads\" or \"inline\", not %r" % (calls,))
        handle = _time_p()
        _check(_c["time_create"](self._CALLS[calls], ctypes.byref(handle)))
        self._handle = handle
        self._users = 0  # open controls on this time

    def advance(self, ms):
        """Moves time on by `ms` milliseconds; every worker call due on the
        way runs at its own time before it returns."""
        _check(_c["time_advance"](self._live(), int(ms)))

    @property
    def now(self):
        """Milliseconds since the time was made."""
        return _c["time_now"](self._live())

    def _live(self):
        if not self._handle:
            raise Error("the time is closed", "VUMARA_ERROR_STATE")
        return self._handle

    def close(self):
        """Frees the time; Error while an open control still runs on it."""
        if getattr(self, "_handle", None):
            if self._users:
                raise Error("a control still runs on this time: close it first", "VUMARA_ERROR_STATE")
            _c["time_destroy"](self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        # A control collected in the same sweep may not be closed yet: then
        # the time stays, rather than the control running on freed memory.
        if getattr(self, "_handle", None) and not self._users:
            _c["time_destroy"](self._handle)
            self._handle = None


Band = namedtuple("Band", "first_bin last_bin low_hz centre_hz high_hz")
Band.__doc__ = """The transform bins first_bin to last_bin a line averages, and their
frequencies in Hz."""


class Control:
    """An audio-spectrum control, in a window of width x height pixels of its
    own (1 to 8192 a side), or without one (window=False) until open_window.
    `time`: a Time, or None for the system clock. `on_repaint`: None, or a
    function of no arguments called after each repaint of the repaint
    worker, on the worker's thread (with a Time, inside advance): keep it
    short and call nothing of the control from it but lend_pixels."""

    def __init__(self, width=402, height=152, time=None, window=True, on_repaint=None):
        options = _Options()
        _c["options_init"](ctypes.byref(options))
        options.width = width
        options.height = height
        options.window = 1 if window else 0
        if time is not None:
            options.time = time._live()
        # The callback object lives as long as the control.
        self._on_repaint = _REPAINT(lambda user: on_repaint()) if on_repaint is not None else None
        if self._on_repaint is not None:
            options.on_repaint = self._on_repaint
        handle = _control_p()
        _check(_c["create"](ctypes.byref(options), ctypes.byref(handle)))
        self._handle = handle
        self._time = time
        if time is not None:
            time._users += 1

    # --- Lifetime.

    def close(self):
        """Frees the control (on the thread that made it); later calls fail."""
        if getattr(self, "_handle", None):
            _c["destroy"](self._handle)
            self._handle = None
            if self._time is not None:
                self._time._users -= 1

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def _live(self):
        if not self._handle:
            raise Error("the control is closed", "VUMARA_ERROR_STATE")
        return self._handle

    def open_window(self, width, height):
        """Gives a control made without a window its window."""
        _check(_c["open_window"](self._live(), width, height))

    def run_pending_work(self):
        """Runs the work the control's workers handed to this thread."""
        _check(_c["run_pending_work"](self._live()))

    # --- Properties.

    def set(self, name, value):
        """Sets the property called `name` (any case) from text in the tool's
        spellings ("32", "0x1F", "ltPolySpline", "true", "#RRGGBB"); an int
        or a bool is written as its text."""
        _check(_c["set"](self._live(), _text(name, "a property name"), _text(value, "a value")))

    def get(self, name):
        """The value of the property called `name` as text that set reads back
        to the same value."""
        return _read_text(_c["get"], self._live(), _text(name, "a property name"))

    def set_value(self, key, value):
        """Sets a property (by name or id) to its 32-bit value."""
        _check(_c["set_value"](self._live(), _property_id(key), int(value)))

    def get_value(self, key):
        """The 32-bit value of a property (by name or id)."""
        value = ctypes.c_int32()
        _check(_c["get_value"](self._live(), _property_id(key), ctypes.byref(value)))
        return value.value

    # --- Audio and levels.

    def set_format(self, sample_rate, channels):
        """The layout of the blocks that follow: sample_rate in Hz, channels 1
        or 2 (interleaved left, right)."""
        _check(_c["set_format"](self._live(), sample_rate, channels))

    def send(self, samples):
        """One block of 16-bit samples, interleaved: a numpy array, an
        array('h'), bytes of native-endian int16, or a sequence of ints."""
        handle = self._live()
        channels = self.get_value(38)  # ArrayChannels: 1 or 2
        keep, pointer, count = _samples(samples)
        if count % channels:
            raise Error("%d samples are not whole frames of %d channels" % (count, channels))
        _check(_c["send"](handle, pointer, count // channels))
        del keep

    @property
    def line_count(self):
        count = ctypes.c_size_t()
        _check(_c["line_count"](self._live(), ctypes.byref(count)))
        return count.value

    def lines(self):
        """Every line's level and peak tick in decibels, line 0 first:
        (levels, ticks), numpy float32 arrays (lists without numpy)."""
        handle = self._live()
        count = ctypes.c_size_t()
        _check(_c["lines"](handle, None, None, 0, ctypes.byref(count)))
        while True:
            n = count.value
            if numpy is not None:
                levels, ticks = numpy.empty(n, numpy.float32), numpy.empty(n, numpy.float32)
                pointers = levels.ctypes.data, ticks.ctypes.data
            else:
                levels, ticks = (ctypes.c_float * n)(), (ctypes.c_float * n)()
                pointers = ctypes.addressof(levels), ctypes.addressof(ticks)
            status = _c["lines"](handle, pointers[0] if n else None, pointers[1] if n else None, n,
                                 ctypes.byref(count))
            if status != _BUFFER_TOO_SMALL:
                _check(status)
                break
        if numpy is None:
            return list(levels), list(ticks)
        return levels, ticks

    def line_bands(self, block_frames, sample_rate):
        """Each line's Band for blocks of `block_frames` frames at
        `sample_rate` Hz under the current properties; None for a line
        without one."""
        handle = self._live()
        n = self.line_count
        bands = (_Band * max(n, 1))()
        count = ctypes.c_size_t()
        _check(_c["line_bands"](handle, block_frames, sample_rate, bands, n, ctypes.byref(count)))
        return [Band(b.first_bin, b.last_bin, b.low_hz, b.centre_hz, b.high_hz) if b.has_band else None
                for b in bands[:count.value]]

    # --- Pictures.

    def repaint(self):
        """Redraws the window now."""
        _check(_c["repaint"](self._live()))

    @property
    def size(self):
        """The window's size in pixels, (width, height); (0, 0) without one."""
        width, height = ctypes.c_int32(), ctypes.c_int32()
        _check(_c["size"](self._live(), ctypes.byref(width), ctypes.byref(height)))
        return width.value, height.value

    def draw(self, width=None, height=None):
        """Draws the control as it is now into a new picture of width x height
        (the window's size by default), scaled as a container's print: an
        H x W x 4 uint8 numpy array of R, G, B, A (bytes without numpy)."""
        handle = self._live()
        if width is None or height is None:
            window = self.size
            width = window[0] if width is None else width
            height = window[1] if height is None else height
        if width < 1 or height < 1 or width > 8192 or height > 8192:
            # The library refuses it in its own words; a stride of 0 is a
            # second refusal, so nothing is ever drawn into the stand-in.
            _check(_c["draw"](handle, ctypes.create_string_buffer(4), width, height, 0))
        if numpy is not None:
            rgba = numpy.empty((height, width, 4), numpy.uint8)
            _check(_c["draw"](handle, rgba.ctypes.data, width, height, width * 4))
            return rgba
        rgba = ctypes.create_string_buffer(width * height * 4)
        _check(_c["draw"](handle, rgba, width, height, width * 4))
        return rgba.raw

    def pixels(self):
        """A copy of the window's pixels as 0x00RRGGBB: an H x W uint32 numpy
        array (a list of rows without numpy)."""
        handle = self._live()
        width, height = self.size
        n = width * height
        if numpy is not None:
            out = numpy.empty((height, width), numpy.uint32)
            _check(_c["pixels"](handle, out.ctypes.data if n else None, n, None))
            return out
        out = (ctypes.c_uint32 * max(n, 1))()
        _check(_c["pixels"](handle, out, n, None))
        return [list(out[y * width:(y + 1) * width]) for y in range(height)]

    def lend_pixels(self, read):
        """Calls read(pixels, width, height) with the window's pixels where
        they are: pixels a read-only H x W uint32 numpy view (a ctypes array
        without numpy) valid only during the call. Drawing waits until it
        returns. Any thread may call this while the control lives."""
        failure = []

        def reader(pointer, width, height, user):
            try:
                n = width * height
                if numpy is not None:
                    view = numpy.ctypeslib.as_array(pointer, shape=(height, width))
                    view.flags.writeable = False
                else:
                    view = ctypes.cast(pointer, ctypes.POINTER(ctypes.c_uint32 * n)).contents
                read(view, width, height)
            except BaseException as error:  # raised again on the caller's side of the C call
                failure.append(error)

        _check(_c["lend_pixels"](self._live(), _PIXEL_READER(reader), None))
        if failure:
            raise failure[0]

    def stop_repaint_worker(self):
        """Ends the repaint worker, for a caller that repaints at instants of
        its own; repaint still draws."""
        _check(_c["stop_repaint_worker"](self._live()))

    def resize(self, width, height):
        """Resizes the window as a container does (AutoSize may snap it)."""
        _check(_c["resize"](self._live(), width, height))

    def snap_size(self, width, height):
        """The size resize(width, height) would take, changing nothing."""
        w, h = ctypes.c_int32(), ctypes.c_int32()
        _check(_c["snap_size"](self._live(), width, height, ctypes.byref(w), ctypes.byref(h)))
        return w.value, h.value

    # --- The record.

    def save_record(self):
        """The property set and the size as the 162-byte record."""
        record = ctypes.create_string_buffer(RECORD_SIZE)
        length = ctypes.c_size_t()
        _check(_c["save_record"](self._live(), record, RECORD_SIZE, ctypes.byref(length)))
        return record.raw[:length.value]

    def load_record(self, record):
        """Loads a record saved by this library or by the Windows control."""
        record = bytes(record)
        _check(_c["load_record"](self._live(), record, len(record)))

    def save_record_file(self, path):
        _check(_c["save_record_file"](self._live(), _path(path)))

    def load_record_file(self, path):
        _check(_c["load_record_file"](self._live(), _path(path)))

    @property
    def record_size(self):
        """The size the record holds, (width, height) in pixels."""
        w, h = ctypes.c_int32(), ctypes.c_int32()
        _check(_c["record_size"](self._live(), ctypes.byref(w), ctypes.byref(h)))
        return w.value, h.value


def _samples(samples):
    """(what to keep alive, a pointer, the sample count) for a block."""
    if numpy is not None and isinstance(samples, numpy.ndarray):
        if samples.dtype != numpy.int16:
            raise Error("samples are int16, not %s" % samples.dtype)
        block = numpy.ascontiguousarray(samples)
        return block, (block.ctypes.data if block.size else None), block.size
    if isinstance(samples, (bytes, bytearray, memoryview)):
        view = memoryview(samples)
        if view.format != "h":
            view = view.cast("B")
            if len(view) % 2:
                raise Error("%d bytes are not whole 16-bit samples" % len(view))
            view = view.cast("h")
        block = array.array("h", view.tobytes()) if view.readonly else view
    elif isinstance(samples, array.array) and samples.typecode == "h":
        block = samples
    else:
        block = array.array("h", samples)
    count = len(block)
    if count == 0:
        return block, None, 0
    if isinstance(block, array.array):
        return block, block.buffer_info()[0], count
    buffer = (ctypes.c_int16 * count).from_buffer(block)
    return (block, buffer), ctypes.addressof(buffer), count


def write_png(path, rgba):
    """Writes an H x W x 4 RGBA picture (what Control.draw gives) as a PNG
    file, with nothing but the standard library. Without numpy, `rgba` is
    (bytes, width, height)."""
    if numpy is not None and isinstance(rgba, numpy.ndarray):
        height, width = rgba.shape[0], rgba.shape[1]
        data = numpy.ascontiguousarray(rgba, numpy.uint8).tobytes()
    else:
        data, width, height = rgba
    rows = b"".join(b"\0" + data[y * width * 4:(y + 1) * width * 4] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
