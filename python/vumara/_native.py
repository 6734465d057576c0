"""The C interface's functions and structures as ctypes declares them: the
one place that knows the shared library's signatures."""

import ctypes
import os

# The shared library of the C interface's major version; VUMARA_LIBRARY
# names another file (a build tree's).
_SONAME = "libvumara.so.2"

try:
    _lib = ctypes.CDLL(os.environ.get("VUMARA_LIBRARY") or _SONAME)
except OSError as missing:
    raise ImportError("vumara needs the shared library %s (the vumara package): %s"
                      % (os.environ.get("VUMARA_LIBRARY") or _SONAME, missing)) from missing

_c_status = ctypes.c_int32
_control_p = ctypes.c_void_p
_time_p = ctypes.c_void_p
_size_p = ctypes.POINTER(ctypes.c_size_t)
_i32_p = ctypes.POINTER(ctypes.c_int32)
_REPAINT = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
_PIXEL_READER = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_uint32), ctypes.c_int32, ctypes.c_int32,
                                 ctypes.c_void_p)


class _Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("time", _time_p), ("window", ctypes.c_int32), ("on_repaint", _REPAINT), ("user", ctypes.c_void_p)]


class _Enumerator(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("value", ctypes.c_int32)]


class _PropertyInfo(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("name", ctypes.c_char_p), ("id", ctypes.c_int32),
                ("type", ctypes.c_int32), ("type_name", ctypes.c_char_p), ("default_value", ctypes.c_int32),
                ("low", ctypes.c_int64), ("high", ctypes.c_int64), ("enumerators", ctypes.POINTER(_Enumerator)),
                ("enumerator_count", ctypes.c_size_t), ("unit", ctypes.c_char_p), ("meaning", ctypes.c_char_p),
                ("accepts", ctypes.c_char_p), ("read_only", ctypes.c_int32), ("in_record", ctypes.c_int32)]


class _Band(ctypes.Structure):
    _fields_ = [("has_band", ctypes.c_int32), ("first_bin", ctypes.c_int32), ("last_bin", ctypes.c_int32),
                ("low_hz", ctypes.c_double), ("centre_hz", ctypes.c_double), ("high_hz", ctypes.c_double)]


def _declare(name, result, *arguments):
    function = getattr(_lib, name)
    function.restype = result
    function.argtypes = list(arguments)
    return function


_c = {}
for _name, _result, *_arguments in [
    ("vumara_version", ctypes.c_char_p),
    ("vumara_last_error", ctypes.c_char_p),
    ("vumara_status_name", ctypes.c_char_p, ctypes.c_int32),
    ("vumara_time_create", _c_status, ctypes.c_int32, ctypes.POINTER(_time_p)),
    ("vumara_time_advance", _c_status, _time_p, ctypes.c_uint32),
    ("vumara_time_now", ctypes.c_uint32, _time_p),
    ("vumara_time_destroy", None, _time_p),
    ("vumara_options_init", None, ctypes.POINTER(_Options)),
    ("vumara_create", _c_status, ctypes.POINTER(_Options), ctypes.POINTER(_control_p)),
    ("vumara_destroy", None, _control_p),
    ("vumara_open_window", _c_status, _control_p, ctypes.c_int32, ctypes.c_int32),
    ("vumara_run_pending_work", _c_status, _control_p),
    ("vumara_property_count", ctypes.c_size_t),
    ("vumara_property_at", _c_status, ctypes.c_size_t, ctypes.POINTER(_PropertyInfo)),
    ("vumara_find_property", _c_status, ctypes.c_char_p, ctypes.POINTER(_PropertyInfo)),
    ("vumara_property_by_id", _c_status, ctypes.c_int32, ctypes.POINTER(_PropertyInfo)),
    ("vumara_parse_value", _c_status, ctypes.c_char_p, ctypes.c_char_p, _i32_p, _i32_p),
    ("vumara_format_value", _c_status, ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p, ctypes.c_size_t, _size_p),
    ("vumara_set", _c_status, _control_p, ctypes.c_char_p, ctypes.c_char_p),
    ("vumara_get", _c_status, _control_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t, _size_p),
    ("vumara_set_value", _c_status, _control_p, ctypes.c_int32, ctypes.c_int32),
    ("vumara_get_value", _c_status, _control_p, ctypes.c_int32, _i32_p),
    ("vumara_set_format", _c_status, _control_p, ctypes.c_int32, ctypes.c_int32),
    ("vumara_send", _c_status, _control_p, ctypes.c_void_p, ctypes.c_size_t),
    ("vumara_line_count", _c_status, _control_p, _size_p),
    ("vumara_lines", _c_status, _control_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, _size_p),
    ("vumara_line_bands", _c_status, _control_p, ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(_Band),
     ctypes.c_size_t, _size_p),
    ("vumara_transform_length", ctypes.c_int32, ctypes.c_int64),
    ("vumara_repaint", _c_status, _control_p),
    ("vumara_size", _c_status, _control_p, _i32_p, _i32_p),
    ("vumara_draw", _c_status, _control_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_size_t),
    ("vumara_pixels", _c_status, _control_p, ctypes.c_void_p, ctypes.c_size_t, _size_p),
    ("vumara_lend_pixels", _c_status, _control_p, _PIXEL_READER, ctypes.c_void_p),
    ("vumara_stop_repaint_worker", _c_status, _control_p),
    ("vumara_resize", _c_status, _control_p, ctypes.c_int32, ctypes.c_int32),
    ("vumara_snap_size", _c_status, _control_p, ctypes.c_int32, ctypes.c_int32, _i32_p, _i32_p),
    ("vumara_save_record", _c_status, _control_p, ctypes.c_void_p, ctypes.c_size_t, _size_p),
    ("vumara_load_record", _c_status, _control_p, ctypes.c_char_p, ctypes.c_size_t),
    ("vumara_save_record_file", _c_status, _control_p, ctypes.c_char_p),
    ("vumara_load_record_file", _c_status, _control_p, ctypes.c_char_p),
    ("vumara_record_size", _c_status, _control_p, _i32_p, _i32_p),
]:
    _c[_name[len("vumara_"):]] = _declare(_name, _result, *_arguments)
