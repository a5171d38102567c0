"""Just enough Xlib, through ctypes, to treat the app's window as a desktop would: find it by
its title, read and change its size, read its pixels, and ask it to close (WM_DELETE_WINDOW)."""

import ctypes
import subprocess
from ctypes import POINTER, byref, c_char_p, c_int, c_long, c_uint, c_ulong, c_void_p

_x11 = ctypes.CDLL("libX11.so.6")
_x11.XOpenDisplay.restype = c_void_p
_x11.XOpenDisplay.argtypes = [c_char_p]
_x11.XDefaultRootWindow.restype = c_ulong
_x11.XDefaultRootWindow.argtypes = [c_void_p]
_x11.XQueryTree.argtypes = [c_void_p, c_ulong, POINTER(c_ulong), POINTER(c_ulong),
                            POINTER(POINTER(c_ulong)), POINTER(c_uint)]
_x11.XFetchName.argtypes = [c_void_p, c_ulong, POINTER(c_char_p)]
_x11.XFree.argtypes = [c_void_p]
_x11.XGetGeometry.argtypes = [c_void_p, c_ulong, POINTER(c_ulong), POINTER(c_int), POINTER(c_int),
                              POINTER(c_uint), POINTER(c_uint), POINTER(c_uint), POINTER(c_uint)]
_x11.XResizeWindow.argtypes = [c_void_p, c_ulong, c_uint, c_uint]
_x11.XInternAtom.restype = c_ulong
_x11.XInternAtom.argtypes = [c_void_p, c_char_p, c_int]
_x11.XSendEvent.argtypes = [c_void_p, c_ulong, c_int, c_long, c_void_p]
_x11.XGetImage.restype = c_void_p
_x11.XGetImage.argtypes = [c_void_p, c_ulong, c_int, c_int, c_uint, c_uint, c_ulong, c_int]
_x11.XDestroyImage.argtypes = [c_void_p]
for _f in (_x11.XFlush, _x11.XSync, _x11.XCloseDisplay):
    _f.argtypes = [c_void_p] if _f is not _x11.XSync else [c_void_p, c_int]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", c_int), ("serial", c_ulong), ("send_event", c_int),
                ("display", c_void_p), ("window", c_ulong), ("message_type", c_ulong),
                ("format", c_int), ("data", c_long * 5)]


class _Image(ctypes.Structure):
    """The leading fields of XImage."""
    _fields_ = [("width", c_int), ("height", c_int), ("xoffset", c_int), ("format", c_int),
                ("data", c_void_p), ("byte_order", c_int), ("bitmap_unit", c_int),
                ("bitmap_bit_order", c_int), ("bitmap_pad", c_int), ("depth", c_int),
                ("bytes_per_line", c_int), ("bits_per_pixel", c_int)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", c_long * 24)]


class Connection:
    def __init__(self, display_name):
        self.display = _x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display_name}")

    def close(self):
        _x11.XCloseDisplay(self.display)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _children(self, window):
        root, parent = c_ulong(), c_ulong()
        children, count = POINTER(c_ulong)(), c_uint()
        if not _x11.XQueryTree(self.display, window, byref(root), byref(parent), byref(children),
                               byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            _x11.XFree(children)
        return found

    def find(self, title):
        """The first top-level window (below the root, no window manager here) named `title`."""
        for window in self._children(_x11.XDefaultRootWindow(self.display)):
            name = c_char_p()
            if _x11.XFetchName(self.display, window, byref(name)) and name.value:
                matched = name.value.decode(errors="replace") == title
                _x11.XFree(name)
                if matched:
                    return window
        return None

    def screen_size(self):
        return self.size(_x11.XDefaultRootWindow(self.display))

    def size(self, window):
        root, x, y = c_ulong(), c_int(), c_int()
        width, height, border, depth = c_uint(), c_uint(), c_uint(), c_uint()
        _x11.XGetGeometry(self.display, window, byref(root), byref(x), byref(y), byref(width),
                          byref(height), byref(border), byref(depth))
        return width.value, height.value

    def pixels(self, window):
        """The window's pixels as (red, green, blue) tuples, row by row, or [] when it cannot be
        read (not mapped yet). Xvfb's 24-bit screens keep 32 bits per pixel, blue first."""
        width, height = self.size(window)
        image = _x11.XGetImage(self.display, window, 0, 0, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return []
        try:
            info = _Image.from_address(image)
            if info.bits_per_pixel != 32:
                raise RuntimeError(f"{info.bits_per_pixel} bits per pixel")
            stride = info.bytes_per_line
            data = ctypes.string_at(info.data, stride * height)
        finally:
            _x11.XDestroyImage(image)
        return [(data[i + 2], data[i + 1], data[i])
                for row in range(height)
                for i in range(row * stride, row * stride + 4 * width, 4)]

    def grab(self, left, top, width, height):
        """A rectangle of the screen as it is shown now: bytes of 4 per pixel (blue, green, red,
        unused), row after row, `width` pixels a row."""
        image = _x11.XGetImage(self.display, _x11.XDefaultRootWindow(self.display), left, top,
                               width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise RuntimeError("the screen could not be read")
        try:
            info = _Image.from_address(image)
            stride = info.bytes_per_line
            data = ctypes.string_at(info.data, stride * height)
        finally:
            _x11.XDestroyImage(image)
        if stride == 4 * width:
            return data
        return b"".join(data[row * stride:row * stride + 4 * width] for row in range(height))

    def resize(self, window, width, height):
        _x11.XResizeWindow(self.display, window, width, height)
        _x11.XSync(self.display, 0)

    def request_close(self, window):
        """What a window manager sends when the user clicks the close button."""
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = _x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = _x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        _x11.XSendEvent(self.display, window, 0, 0, byref(event))
        _x11.XSync(self.display, 0)


class Capture:
    """One capture of the whole X screen, 8-bit RGB."""

    def __init__(self, display):
        with Connection(display) as connection:
            self.width, self.height = connection.screen_size()
        self.data = subprocess.run(
            ["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"],
            env={"DISPLAY": display}, capture_output=True, check=True, timeout=30).stdout
