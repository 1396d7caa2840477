"""Runs the real game on a private X server and plays it as a user would.

A Session owns one Xvfb, a private session bus, optionally an openbox that decorates windows,
and one game process started in an empty temporary directory (the game plays its sounds by bare
file name from there; there are none, and sound is off at start). It finds windows with
xdotool, reads their place and size with xwininfo and their properties with xprop, moves the
pointer and presses keys with xdotool, and reads the screen from `xwd -root`, parsed here.
Everything it starts it stops again, also when a test fails half-way.

Nothing beyond the Python standard library and the X tools is used; the one X request that no
tool here sends, a WM_DELETE_WINDOW client message (the close request a window manager sends),
goes through libX11 with ctypes.
"""

import ctypes
import ctypes.util
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import waiting  # noqa: E402
import xvfb  # noqa: E402

GAME_TITLE = "Крестики-Нолики"
RESULTS_TITLE = "Результаты игры"

# A generous limit for things that should happen "at once" (a window mapping, a repaint); the
# tests wait up to it but never assert how long something took.
PATIENCE = 20.0

OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>no</center></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout><keepBorder>yes</keepBorder></theme>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <dragThreshold>8</dragThreshold><doubleClickTime>200</doubleClickTime>
    <context name="Titlebar Client Close">
      <mousebind button="Left" action="Press">
        <action name="Focus"/><action name="Raise"/>
      </mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
    </context>
    <context name="Close">
      <mousebind button="Left" action="Click"><action name="Close"/></mousebind>
    </context>
  </mouse>
  <applications/>
</openbox_config>
"""


class HarnessError(RuntimeError):
    pass


def wait_for(what, probe, timeout=PATIENCE, interval=0.05):
    """Calls probe() until it returns something truthy; returns that, or raises after timeout."""
    return waiting.wait_for(what, probe, timeout, interval, HarnessError)


def decode_xprop_string(text):
    """xprop prints non-ASCII bytes as octal escapes outside a UTF-8 locale; undo that."""
    raw = bytearray()
    i = 0
    while i < len(text):
        if text[i] == "\\" and re.fullmatch(r"[0-7]{3}", text[i + 1:i + 4]):
            raw.append(int(text[i + 1:i + 4], 8))
            i += 4
        elif text[i] == "\\" and i + 1 < len(text):
            raw.extend(text[i + 1].encode())
            i += 2
        else:
            raw.extend(text[i].encode())
            i += 1
    return raw.decode("utf-8", errors="replace")


# ---- the screen -------------------------------------------------------------------------------

class Screenshot:
    """A window's pixels, from an XWD dump: through the dump's colour map for a visual that has
    one (the grey and indexed classes), else from the pixel's bits, each channel as 0..255."""

    def __init__(self, data):
        header = struct.unpack(">25I", data[:100])
        (header_size, _version, pixmap_format, _depth, self.width, self.height, _xoffset,
         byte_order, _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, visual_class,
         red_mask, green_mask, blue_mask, _bits_per_rgb, _entries, ncolors) = header[:20]
        if pixmap_format != 2 or bits_per_pixel not in (8, 16, 24, 32):
            raise HarnessError(f"unexpected XWD format {pixmap_format}, {bits_per_pixel} bpp")
        self._bpp = bits_per_pixel // 8
        # StaticGray, GrayScale, StaticColor and PseudoColor: each pixel is an index into the
        # colour map the dump holds.
        self._colours = None
        if visual_class <= 3:
            self._colours = {}
            for i in range(ncolors):
                pixel, red, green, blue = struct.unpack_from(">I3H", data, header_size + 12 * i)
                self._colours[pixel] = (red >> 8, green >> 8, blue >> 8)
        self._stride = bytes_per_line
        self._little = byte_order == 0
        self._masks = (red_mask, green_mask, blue_mask)
        self._shifts = tuple((m & -m).bit_length() - 1 for m in self._masks)
        self._pixels = data[header_size + ncolors * 12:]
        if len(self._pixels) < self._stride * self.height:
            raise HarnessError("XWD dump is cut short")

    def pixel(self, x, y):
        """(red, green, blue) at screen point x, y."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"{x},{y} is off the screen")
        at = y * self._stride + x * self._bpp
        value = int.from_bytes(self._pixels[at:at + self._bpp],
                               "little" if self._little else "big")
        if self._colours is not None:
            return self._colours.get(value, (0, 0, 0))
        return tuple(((value & m) >> s) * 255 // (m >> s) for m, s in zip(self._masks, self._shifts))

    def save_png(self, path, box=None, scale=1):
        """Writes the screen, or box (x, y, width, height) of it, scaled up, as a PNG file."""
        x0, y0, w, h = box or (0, 0, self.width, self.height)
        x0, y0 = max(0, x0), max(0, y0)
        w, h = min(w, self.width - x0), min(h, self.height - y0)
        rows = []
        for y in range(y0, y0 + h):
            row = bytearray()
            for x in range(x0, x0 + w):
                row += bytes(self.pixel(x, y)) * scale
            rows.extend([b"\0" + bytes(row)] * scale)

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w * scale, h * scale, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 6)))
            f.write(chunk(b"IEND", b""))


# ---- the close request ------------------------------------------------------------------------

class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _xlib():
    """libX11, with the argument types of the calls made here."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_XEvent)]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                         ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                         ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                     ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_char_p, ctypes.c_int]
    xlib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


def _open_display(xlib, display):
    dpy = xlib.XOpenDisplay(display.encode())
    if not dpy:
        raise HarnessError(f"cannot open display {display}")
    return dpy


def send_delete_window(display, window):
    """Sends WM_DELETE_WINDOW to window, as a window manager does when the user closes it."""
    xlib = _xlib()
    dpy = _open_display(xlib, display)
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not xlib.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)):
            raise HarnessError("XSendEvent failed")
        xlib.XFlush(dpy)
    finally:
        xlib.XCloseDisplay(dpy)


def register_session_bus(display, selection, address):
    """Registers a session bus on the display as dbus-launch --autolaunch does: a window that
    holds the bus's address owns the selection named for the user and the machine. Returns
    the function that ends the registration."""
    xlib = _xlib()
    dpy = _open_display(xlib, display)
    window = xlib.XCreateSimpleWindow(dpy, xlib.XDefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0)
    value = address.encode()
    xlib.XChangeProperty(dpy, window, xlib.XInternAtom(dpy, b"_DBUS_SESSION_BUS_ADDRESS", 0),
                         31, 8, 0, value, len(value))  # STRING, 8 bits, replacing
    xlib.XSetSelectionOwner(dpy, xlib.XInternAtom(dpy, selection.encode(), 0), window, 0)
    xlib.XSync(dpy, 0)
    return lambda: xlib.XCloseDisplay(dpy)


# ---- a session --------------------------------------------------------------------------------

class Geometry:
    def __init__(self, x, y, width, height, override_redirect=False, viewable=True):
        self.x, self.y, self.width, self.height = x, y, width, height
        self.override_redirect = override_redirect
        self.viewable = viewable

    def __repr__(self):
        return f"{self.width}x{self.height}+{self.x}+{self.y}"


class Session:
    """One X server, maybe a window manager, and the game; use as a context manager."""

    def __init__(self, window_manager=False, game=None, shots_dir=None, args=(),
                 screen="1024x768x24", screen_options=(), session_bus=True, env=None,
                 before_game=None):
        """screen: Xvfb's WxHxD, screen_options more of Xvfb's arguments; session_bus: start a private session bus for the game, or
        leave DBUS_SESSION_BUS_ADDRESS unset; env: variables for the game, None removing one;
        before_game: called with the session once its X server runs, before the game starts."""
        self.screen = screen
        self.screen_options = tuple(screen_options)
        self.session_bus = session_bus
        self.extra_env = dict(env or {})
        self.before_game = before_game
        self.game_path = game or os.environ.get("KN_GAME")
        self.args = list(args)
        if not self.game_path or not os.access(self.game_path, os.X_OK):
            raise HarnessError("set KN_GAME to the game's executable")
        self.use_wm = window_manager
        self.shots_dir = shots_dir or os.environ.get("KN_E2E_SHOTS")
        self.tmp = tempfile.mkdtemp(prefix="kn-e2e-")
        self.display = None
        self.xvfb = self.bus = self.wm = self.game = None
        self._watchers = []
        self._logs = []
        self._saved_logs = {}

    # -- life cycle

    def __enter__(self):
        try:
            self._start_xvfb()
            if self.session_bus:
                self._start_session_bus()
            if self.use_wm:
                self._start_openbox()
            if self.before_game:
                self.before_game(self)
            self._start_game()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def _log(self, name):
        f = open(self._path(name), "wb")
        self._logs.append(f)
        return f

    def _start_xvfb(self):
        self.display = f":{self._launch_xvfb()}"
        runtime = self._path("runtime")
        os.mkdir(runtime, 0o700)
        home = self._path("home")
        os.mkdir(home, 0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "DISPLAY": self.display,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "LC_ALL": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            "SDL_AUDIODRIVER": "dummy",
        }
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        if "ASAN_OPTIONS" in self.env:
            # libxkbcommon-x11 strndup()s X atom names, which are not NUL-terminated; that is
            # legal, but strict_string_checks reads on to a NUL and aborts Qt's xcb start-up.
            options = [o for o in self.env["ASAN_OPTIONS"].split(":")
                       if o and not o.startswith("strict_string_checks=")]
            self.env["ASAN_OPTIONS"] = ":".join(options + ["strict_string_checks=0"])
        wait_for("the X server",
                 lambda: self._run(["xwininfo", "-root"], check=False).returncode == 0)

    def _launch_xvfb(self):
        """Starts Xvfb; returns the display number it reports once it is ready."""
        try:
            self.xvfb, display = xvfb.start(screen=self.screen, log=self._log("xvfb.log"),
                                            timeout=PATIENCE, options=self.screen_options)
        except xvfb.XvfbError as error:
            raise HarnessError(f"{error}: " + self.log_text("xvfb.log")) from error
        return int(display[1:])

    def _start_session_bus(self):
        # A desktop has a session bus, and Qt looks for one. Without it libdbus tries to
        # autolaunch one, fails, and leaks its read buffer on the way (LeakSanitizer sees it).
        socket = self._path("bus")
        address = "unix:path=" + socket
        if shutil.which("dbus-daemon"):
            self.bus = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nosyslog", "--address=" + address],
                env=self.env, stdin=subprocess.DEVNULL, stdout=self._log("dbus.log"),
                stderr=subprocess.STDOUT, start_new_session=True)
            wait_for("the session bus", lambda: os.path.exists(socket) or
                     self.bus.poll() is not None)
            if self.bus.poll() is not None:
                raise HarnessError("dbus-daemon exited: " + self.log_text("dbus.log"))
        # With no dbus-daemon the address names no socket: Qt finds no bus and goes on.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_openbox(self):
        rc = self._path("openbox-rc.xml")
        with open(rc, "w", encoding="utf-8") as f:
            f.write(OPENBOX_RC)
        self.wm = subprocess.Popen(
            ["openbox", "--config-file", rc, "--sm-disable"], env=self.env,
            stdin=subprocess.DEVNULL, stdout=self._log("openbox.log"),
            stderr=subprocess.STDOUT, start_new_session=True)

        def managing():
            if self.wm.poll() is not None:
                raise HarnessError("openbox exited: " + self.log_text("openbox.log"))
            out = self.xprop("root", "_NET_SUPPORTING_WM_CHECK")
            m = re.search(r"window id # (0x[0-9a-f]+)", out)
            return m and "Openbox" in self.xprop(m.group(1), "_NET_WM_NAME")
        wait_for("openbox to manage the screen", managing)

    def _start_game(self):
        cwd = self._path("cwd")
        os.mkdir(cwd)
        self.game_stderr = self._path("game.log")
        env = dict(self.env)
        for name, value in self.extra_env.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.game = subprocess.Popen(
            [self.game_path, *self.args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
            stdout=self._log("game.log"), stderr=subprocess.STDOUT, start_new_session=True)
        self.main_window = self.find_window(GAME_TITLE)

    @staticmethod
    def _stop(proc):
        if proc is None or proc.poll() is not None:
            return
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=5)

    def close(self):
        for proc in (*self._watchers, self.game, self.wm, self.bus, self.xvfb):
            self._stop(proc)
        for f in self._logs:
            f.close()
        self._logs = []
        # The logs outlive the folder, for whoever reports on the session afterwards.
        for name in ("game.log", "openbox.log", "dbus.log", "xvfb.log"):
            self._saved_logs[name] = self.log_text(name)
        if not os.environ.get("KN_E2E_KEEP"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def log_text(self, name="game.log"):
        for f in self._logs:
            f.flush()
        if name in self._saved_logs:
            return self._saved_logs[name]
        try:
            with open(self._path(name), "rb") as f:
                return f.read().decode("utf-8", errors="replace")[-20000:]
        except OSError:
            return ""

    def wait_exit(self, timeout=PATIENCE):
        """The game's exit code once it has ended; raises if it is still running at timeout."""
        try:
            return self.game.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("the game did not exit") from None

    def game_running(self):
        return self.game.poll() is None

    # -- tools

    def _run(self, args, check=True):
        result = subprocess.run(args, env=self.env, capture_output=True, timeout=PATIENCE)
        if check and result.returncode != 0:
            raise HarnessError(f"{' '.join(args)} failed: {result.stderr.decode(errors='replace')}")
        return result

    def xdotool(self, *args, check=True):
        return self._run(["xdotool", *map(str, args)], check=check).stdout.decode(
            "utf-8", errors="replace")

    def xprop(self, window, *props):
        target = ["-root"] if window == "root" else ["-id", str(window)]
        result = self._run(["xprop", *target, *props], check=False)
        return decode_xprop_string(result.stdout.decode("utf-8", errors="replace"))

    # -- windows

    def window_name(self, window):
        out = self.xprop(window, "_NET_WM_NAME")
        m = re.search(r'= "(.*)"\s*$', out, re.S)
        return m.group(1) if m else None

    def game_windows(self):
        """All windows of the game's process that are on screen, as ids."""
        out = self.xdotool("search", "--onlyvisible", "--pid", self.game.pid, check=False)
        return [int(w) for w in out.split()]

    def active_window(self):
        """The window the window manager has made active (_NET_ACTIVE_WINDOW), the one its own
        keys such as Alt+F4 act on; None while there is none."""
        out = self.xdotool("getactivewindow", check=False).strip()
        return int(out) if out.isdigit() else None

    def find_window(self, title, timeout=PATIENCE):
        """The game's visible top-level window whose title is exactly title. Found by the
        game's PID and compared here: `xdotool search --name` with a Cyrillic pattern also
        matched windows of other titles."""
        def probe():
            if self.game.poll() is not None:
                raise HarnessError(f"the game exited with {self.game.returncode} while waiting "
                                   f"for '{title}':\n{self.log_text()}")
            for w in self.game_windows():
                g = self.geometry(w, missing_ok=True)
                if g and not g.override_redirect and self.window_name(w) == title:
                    return w
            return None
        return wait_for(f"window '{title}'", probe, timeout)

    def geometry(self, window, missing_ok=False):
        """Place, size and kind of window; None for a window that is gone, if missing_ok."""
        result = self._run(["xwininfo", "-id", str(window)], check=False)
        out = result.stdout.decode("utf-8", errors="replace")
        if result.returncode != 0 or "Absolute upper-left X" not in out:
            if missing_ok:
                return None
            raise HarnessError(f"window {window:#x} is gone ({self.game_status()}): "
                               f"{result.stderr.decode(errors='replace').strip()}")

        def field(name):
            return int(re.search(rf"^\s*{name}:\s*(-?\d+)", out, re.M).group(1))
        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                        field("Width"), field("Height"),
                        "Override Redirect State: yes" in out, "IsViewable" in out)

    def game_status(self):
        code = self.game.poll() if self.game else None
        if code is None:
            return "the game is running"
        return f"the game ended with {code}" + (" (killed by a signal)" if code < 0 else "")

    def top_level(self, window):
        """The child of the root that holds window: its frame under a window manager."""
        while True:
            result = self._run(["xwininfo", "-children", "-id", str(window)], check=False)
            if result.returncode != 0:
                raise HarnessError(f"window {window:#x} is gone ({self.game_status()})")
            out = result.stdout.decode("utf-8", errors="replace")
            root = int(re.search(r"Root window id: (0x[0-9a-f]+)", out).group(1), 16)
            parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1), 16)
            if parent == root:
                return window
            window = parent

    def frame_extents(self, window):
        """(left, right, top, bottom) from _NET_FRAME_EXTENTS, or None when not set."""
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)",
                      self.xprop(window, "_NET_FRAME_EXTENTS"))
        return tuple(int(v) for v in m.groups()) if m else None

    def motif_hints(self, window):
        """(flags, functions, decorations, input mode, status) or None."""
        out = self.xprop(window, "_MOTIF_WM_HINTS")
        values = re.findall(r"0x[0-9a-f]+|\d+", out.split("=", 1)[1]) if "=" in out else []
        return tuple(int(v, 0) for v in values) if len(values) >= 3 else None

    def request_close(self, window):
        send_delete_window(self.display, window)

    def watch_structure(self, window):
        """Starts noting what happens to window's structure (xev's ConfigureNotify, MapNotify,
        UnmapNotify, ...); returns, once xev listens, a function that gives the events noted so
        far, each as (kind, width, height), sizes only for ConfigureNotify."""
        name = f"xev-{window:x}.log"
        log = self._log(name)
        self._watchers.append(subprocess.Popen(
            ["xev", "-id", str(window), "-event", "structure", "-event", "property"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            start_new_session=True))

        def events():
            found = []
            for block in re.split(r"\n(?=\w+ event, serial)", self.log_text(name)):
                m = re.match(r"(\w+) event, serial", block)
                if not m:
                    continue
                size = re.search(r"width (\d+), height (\d+)", block)
                found.append((m.group(1), *(map(int, size.groups()) if size else (None, None))))
            return found

        # xev listens once it sees a property of the window change (one the game never reads).
        def listening():
            self._run(["xprop", "-id", str(window), "-f", "_KN_E2E_WATCH", "8s", "-set",
                       "_KN_E2E_WATCH", "1"], check=False)
            return any(kind == "PropertyNotify" for kind, _, _ in events())
        wait_for("xev to watch the window", listening, interval=0.1)
        return events

    # -- input

    def pointer(self):
        out = self.xdotool("getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"])

    def move_to(self, window, x, y):
        """Moves the pointer to client point x, y of window; returns the screen point."""
        g = self.geometry(window)
        sx, sy = g.x + x, g.y + y
        # Not --sync: it waits for a motion event, and there is none when the pointer is
        # already there.
        self.xdotool("mousemove", sx, sy)
        wait_for(f"the pointer at {sx},{sy}", lambda: self.pointer() == (sx, sy))
        return sx, sy

    def click(self, window, x, y, button=1):
        at = self.move_to(window, x, y)
        self.xdotool("click", button)
        return at

    def right_click(self, window, x, y):
        return self.click(window, x, y, button=3)

    def drag(self, start, end, steps=10):
        """Presses the left button at screen point start, moves to end and lets go."""
        self.xdotool("mousemove", *start)
        wait_for(f"the pointer at {start}", lambda: self.pointer() == tuple(start))
        self.xdotool("mousedown", 1)
        for k in range(1, steps + 1):
            self.xdotool("mousemove", start[0] + (end[0] - start[0]) * k // steps,
                         start[1] + (end[1] - start[1]) * k // steps)
            time.sleep(0.02)
        self.xdotool("mouseup", 1)

    def key(self, *keys):
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)
            time.sleep(0.05)

    # -- the screen

    def screenshot(self, name=None, box=None, scale=1):
        data = self._run(["xwd", "-root", "-silent"]).stdout
        shot = Screenshot(data)
        if name and self.shots_dir:
            os.makedirs(self.shots_dir, exist_ok=True)
            shot.save_png(os.path.join(self.shots_dir, name + ".png"), box, scale)
        return shot

    def window_shot(self, window, name=None, scale=1):
        """One window's own pixels. Xvfb leaves a pop-up menu that lies wholly over another
        window black in a dump of the root (a bare Qt program shows the same), so a menu is
        looked at this way."""
        shot = Screenshot(self._run(["xwd", "-id", str(window), "-silent"]).stdout)
        if name:
            self.save(shot, name, None, scale)
        return shot

    def save(self, shot, name, box=None, scale=1):
        if self.shots_dir:
            os.makedirs(self.shots_dir, exist_ok=True)
            shot.save_png(os.path.join(self.shots_dir, name + ".png"), box, scale)
