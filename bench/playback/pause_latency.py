#!/usr/bin/python3
"""How soon each playback route goes silent after Ctrl+B (Pause) and sounds again after Ctrl+P (Play), from the
capture of the private sound server: the window (under Xvfb) plays one long tone of the route and is paused
and resumed CYCLES times, a second apart. A key's time is when the X server
took it (XTest on a connection of its own); the sound's
times come from the capture's chunks on the same clock (the earliest time each sample can have been played,
given when later chunks arrived). Prints per route the median and the range in ms of both, and the load
average. Not run by ctest.

usage: pause_latency.py SORVIN SORVIN_PIPE SOURCE_DIR [RUNS] [ROUTE...]   (inside the private sound server,
       see pause_latency.sh; routes: wav mp3 ogg flac cd mid)
"""
import os
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'acceptance'))
from playback_acceptance import RATE, Context, make_entry, midi_note_freq, MIDI_NOTE  # noqa: E402
from window_harness import fail, in_private_session, wait_until  # noqa: E402

ROUTES = ['wav', 'mp3', 'ogg', 'flac', 'cd', 'mid']
CYCLES = 4
THRESHOLD = 0.01  # the tones are at 0.3 of full scale
SOUNDING_FIRST = 3.0  # s of sound before the first Pause: past the Ogg route's guard of its first 98 packets


def sound_time(capture, sample):
    """The earliest time sample can have been played: every later chunk arrived at its mark, so sample was
    there (its distance in samples) before that."""
    with capture.lock:
        marks = [(t, n) for t, n in capture.marks if n >= sample]
    return min(t - (n - sample) / RATE for t, n in marks[:400]) if marks else None


def loud(capture):
    return np.nonzero(np.abs(capture.samples()) > THRESHOLD)[0]


class Keyboard:
    """Key presses through the XTest extension on a connection kept open, so that a key's time is when the X
    server took it (after XSync), not a tool's start-up on a busy machine. The keyboard focus stays where
    the window harness put it (there is no window manager)."""

    def __init__(self, display):
        import ctypes
        self.x11 = ctypes.CDLL('libX11.so.6')
        self.xtst = ctypes.CDLL('libXtst.so.6')
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        for name in ('XKeysymToKeycode', 'XSync', 'XCloseDisplay'):
            getattr(self.x11, name).argtypes = [ctypes.c_void_p] + ([ctypes.c_ulong] if name == 'XKeysymToKeycode'
                                                                      else [ctypes.c_int] if name == 'XSync' else [])
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            fail('cannot open the display %s' % display)

    def code(self, name):
        return self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))

    def press(self, *names):
        """Presses the keys in order and releases them in reverse; returns the time the server had them."""
        codes = [self.code(n) for n in names]
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.display, c, 1, 0)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.display, c, 0, 0)
        self.x11.XSync(self.display, 0)
        return time.monotonic()

    def close(self):
        self.x11.XCloseDisplay(self.display)


def one_run(program, pipe, source_dir, route):
    """[(pause ms, resume ms)] of one window's cycles."""
    work = tempfile.mkdtemp(prefix='sorvin-pause-')
    ctx = Context(program, pipe, source_dir, work)
    try:
        length = SOUNDING_FIRST + CYCLES * 2.5 + 4.0
        freq = midi_note_freq(MIDI_NOTE) if route == 'mid' else 600.0
        w = ctx.start([make_entry(ctx, route, freq, length)])
        w.key('ctrl+p')  # also gives the window the keyboard focus
        keys = Keyboard(w.env['DISPLAY'])
        if not wait_until(lambda: len(loud(ctx.capture)) > SOUNDING_FIRST * RATE, 30, 0.1):
            fail('%s: the entry did not sound' % route)
        results = []
        for _ in range(CYCLES):
            paused_at = keys.press('Control_L', 'b')
            time.sleep(1.0)
            before = loud(ctx.capture)
            resumed_at = keys.press('Control_L', 'p')
            wait_until(lambda: len(loud(ctx.capture)) > len(before) + RATE // 2, 10, 0.05)
            time.sleep(0.8)
            found = loud(ctx.capture)
            after = found[found > before[-1]]
            if len(after) == 0:
                fail('%s: no sound after Play' % route)
            # The last sound before Play, and the first after it.
            silent = sound_time(ctx.capture, before[-1])
            sounding = sound_time(ctx.capture, after[0])
            results.append(((silent - paused_at) * 1000.0, (sounding - resumed_at) * 1000.0))
        keys.close()
        w.key('ctrl+s')
        return results
    finally:
        ctx.finish()
        shutil.rmtree(work, ignore_errors=True)


def load():
    with open('/proc/loadavg') as f:
        return f.read().split()[0]


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        sys.exit(2)
    if os.environ.get('SORVIN_SOUND_SERVER') != '1':
        print('no private sound server: run pause_latency.sh')
        sys.exit(2)
    in_private_session()
    program, pipe, source_dir = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 2
    routes = sys.argv[5:] or ROUTES
    print('%s, %d run(s) of %d cycles per route' % (program, runs, CYCLES))
    print('%-5s %10s %18s %11s %18s %10s' % ('route', 'pause ms', 'range', 'resume ms', 'range', 'load'))
    for route in routes:
        start_load = load()
        results = [r for _ in range(runs) for r in one_run(program, pipe, source_dir, route)]
        pauses = [p for p, _ in results]
        resumes = [r for _, r in results]
        print('%-5s %10.0f %8.0f .. %5.0f %11.0f %8.0f .. %5.0f %5s-%s' %
              (route, statistics.median(pauses), min(pauses), max(pauses), statistics.median(resumes), min(resumes),
               max(resumes), start_load, load()))
        sys.stdout.flush()


if __name__ == '__main__':
    main()
