#!/usr/bin/env python3
"""Small X requests that xdotool does not make the way the test needs.

    x11.py wm                exit 0 when a window manager holds the screen
                             (another client has the root window's
                             substructure redirect), 1 when none does
    x11.py close WINDOW_ID   ask a window to close, as a window manager's close
                             button does (WM_PROTOCOLS / WM_DELETE_WINDOW), so
                             the program runs its own exit, shown or minimised
    x11.py bind TEXT         give every character of TEXT that the keyboard
                             map lacks a key of its own, and keep it there

xdotool types a character missing from the map by binding it to a spare key
for one stroke and undoing that at once; a program that reads the map a
moment later sees the key undone and drops the character. Bound beforehand,
the keys stay put while xdotool presses them.

Uses only libX11, through ctypes.
"""

import ctypes
import sys

NO_SYMBOL = 0


class ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class Event(ctypes.Union):
    # XEvent is a union padded to 24 longs.
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def xlib():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(Event)]
    x.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                   ctypes.POINTER(ctypes.c_int)]
    x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int)]
    x.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    return x


class WindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int),
        ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
        ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


SUBSTRUCTURE_REDIRECT_MASK = 1 << 20


def wm_running(x, display):
    # A window manager is the one client that redirects the root window's
    # children. Read from the union of every client's event masks: asking for
    # the redirect to see whether it is taken would, for that moment, be a
    # window manager itself and turn away the real one starting meanwhile.
    attributes = WindowAttributes()
    if not x.XGetWindowAttributes(display, x.XDefaultRootWindow(display), ctypes.byref(attributes)):
        raise SystemExit("x11.py: cannot read the root window's attributes")
    return bool(attributes.all_event_masks & SUBSTRUCTURE_REDIRECT_MASK)


def close(x, display, window):
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    if not x.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
        raise SystemExit("x11.py: the X server refused the close message")


def keysym(char):
    code = ord(char)
    return code if code < 0x100 else 0x1000000 + code  # Latin-1 keysyms are the code itself


def bind(x, display, text):
    low, high = ctypes.c_int(), ctypes.c_int()
    x.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
    count = high.value - low.value + 1
    per = ctypes.c_int()
    table = x.XGetKeyboardMapping(display, low.value, count, ctypes.byref(per))
    width = per.value
    present = set()
    spare = []
    for k in range(count):
        syms = [table[k * width + j] for j in range(width)]
        if all(s == NO_SYMBOL for s in syms):
            spare.append(low.value + k)
        present.update(syms)
    x.XFree(table)
    wanted = []
    for char in text:
        sym = keysym(char)
        if sym not in present and sym not in wanted:
            wanted.append(sym)
    if len(wanted) > len(spare):
        raise SystemExit(f"x11.py: {len(wanted)} characters to bind but only {len(spare)} spare keys")
    for sym, key in zip(wanted, spare):
        row = (ctypes.c_ulong * width)(*([sym, sym] + [NO_SYMBOL] * (width - 2)))
        x.XChangeKeyboardMapping(display, key, width, row, 1)


def main(argv):
    if not (argv[1:] == ["wm"] or (len(argv) == 3 and argv[1] in ("close", "bind"))):
        raise SystemExit(__doc__)
    x = xlib()
    display = x.XOpenDisplay(None)
    if not display:
        raise SystemExit("x11.py: cannot open the display")
    if argv[1] == "wm":
        running = wm_running(x, display)
        x.XCloseDisplay(display)
        sys.exit(0 if running else 1)
    if argv[1] == "close":
        close(x, display, int(argv[2], 0))
    else:
        bind(x, display, argv[2])
    x.XSync(display, 0)
    x.XCloseDisplay(display)


if __name__ == "__main__":
    main(sys.argv)
