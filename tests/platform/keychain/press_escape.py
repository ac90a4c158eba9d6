#!/usr/bin/python3
"""Presses Escape once on the X display in DISPLAY, through the XTEST extension: what a user does to
cancel gnome-keyring's unlock prompt (the prompter grabs the keyboard while it asks)."""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no X display")
escape = x11.XKeysymToKeycode(display, 0xFF1B)
xtst.XTestFakeKeyEvent(display, escape, 1, 0)
xtst.XTestFakeKeyEvent(display, escape, 0, 0)
x11.XFlush(display)
x11.XCloseDisplay(display)
