#!/usr/bin/python3
"""How soon each playback route goes silent after Ctrl+B (Pause) and sounds again after Ctrl+P (Play), from the
capture of the private sound server: the window (under Xvfb) plays one long tone of the route and is paused
and resumed PAUSE_CYCLES times (4), PAUSE_SECONDS (1.0) each. A key's time is when the X server took it (XTest
on a connection of its own); the sound's times come from the capture's chunks on the same clock (the earliest
time each sample can have been played, given when later chunks arrived: the sink renders a little ahead of its
own clock, so the figures can be some ms below 0). Prints per route the median and the range in ms of both, the
longest silence in the 0.8 s after a resumed sound (a route that stalls again), and the load average. With
PAUSE_KEYS=xdotool the keys go as the window tests send them (xdotool, timed before it starts, so its start-up
on a busy machine is counted in). Not run by ctest.

usage: bench/playback/pause_latency.py [BUILD_DIR] [RUNS] [ROUTE...]   (BUILD_DIR: build/default; RUNS: 2; routes:
       wav mp3 ogg flac cd mid lyrics (a WAV with its lyrics data file), all by default)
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

ROUTES = ['wav', 'mp3', 'ogg', 'flac', 'cd', 'mid', 'lyrics']
CYCLES = int(os.environ.get('PAUSE_CYCLES', '4'))
PAUSE_SECONDS = float(os.environ.get('PAUSE_SECONDS', '1.0'))
THRESHOLD = 0.01  # the tones are at 0.3 of full scale
SOUNDING_FIRST = 3.0  # s of sound before the first Pause: past the Ogg route's guard of its first 98 packets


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


class XdotoolKeys:
    """The window harness's key presses (PAUSE_KEYS=xdotool): a key's time is taken before xdotool starts, as
    the window tests take it; on a busy machine its start-up is counted in."""

    def __init__(self, window):
        self.window = window

    def press(self, *names):
        return self.window.key('+'.join('ctrl' if n == 'Control_L' else n for n in names))

    def close(self):
        pass


def one_run(program, pipe, source_dir, route):
    """[(pause ms, resume ms, gap ms)] of one window's cycles."""
    work = tempfile.mkdtemp(prefix='sorvin-pause-')
    ctx = Context(program, pipe, source_dir, work)
    try:
        length = SOUNDING_FIRST + CYCLES * (1.3 + PAUSE_SECONDS) + 4.0
        freq = midi_note_freq(MIDI_NOTE) if route == 'mid' else 600.0
        row = make_entry(ctx, 'wav' if route == 'lyrics' else route, freq, length)
        if route == 'lyrics':
            # A WAV with its lyrics: Pause drops what the output holds, and Play goes back to what was heard.
            with open(row[0][:-len('.wav')] + '_wav.skar', 'w', newline='') as f:
                f.write('Audio lyrics data file\r\n1/0/0/%d/0/\r\nla la\r\n%d\r\nla\r\n%d\r\n la\r\nend\r\n' %
                        (int(round(length * RATE)), RATE, 2 * RATE))
        w = ctx.start([row])
        w.key('ctrl+p')  # also gives the window the keyboard focus
        keys = Keyboard(w.env['DISPLAY']) if os.environ.get('PAUSE_KEYS') != 'xdotool' else XdotoolKeys(w)
        if not wait_until(lambda: len(loud(ctx.capture)) > SOUNDING_FIRST * RATE, 30, 0.1):
            fail('%s: the entry did not sound' % route)
        results = []
        for _ in range(CYCLES):
            paused_at = keys.press('Control_L', 'b')
            time.sleep(PAUSE_SECONDS)
            before = loud(ctx.capture)
            resumed_at = keys.press('Control_L', 'p')
            wait_until(lambda: len(loud(ctx.capture)) > len(before) + RATE // 2, 10, 0.05)
            time.sleep(0.8)
            found = loud(ctx.capture)
            after = found[found > before[-1]]
            if len(after) == 0:
                fail('%s: no sound after Play' % route)
            # The last sound before Play, and the first after it.
            silent = ctx.capture.played_time(before[-1])
            sounding = ctx.capture.played_time(after[0])
            # The longest silence in the 0.8 s after the sound came back (a resumed route that stalls again).
            back = after[after < after[0] + int(0.8 * RATE)]
            gap = float(np.diff(back).max() - 1) / RATE if len(back) > 1 else 0.0
            results.append(((silent - paused_at) * 1000.0, (sounding - resumed_at) * 1000.0, gap * 1000.0))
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
    """pause_latency.py [BUILD_DIR] [RUNS] [ROUTE...]: the build's sorvin and sorvin-pipe, on a private sound
    server of their own (the script runs itself again inside scripts/with-sound-server.sh)."""
    args = sys.argv[1:]
    if args[:1] in (['-h'], ['--help']):
        print(__doc__)
        sys.exit(2)
    source_dir = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
    build = os.path.abspath(args[0]) if args else os.path.join(source_dir, 'build', 'default')
    program = os.path.join(build, 'src', 'ui', 'qt', 'sorvin')
    pipe = os.path.join(build, 'tools', 'sorvin-pipe', 'sorvin-pipe')
    if not (os.access(program, os.X_OK) and os.access(pipe, os.X_OK)):
        print('build sorvin and sorvin-pipe first (%s)' % build)
        sys.exit(2)
    if os.environ.get('SORVIN_SOUND_SERVER') != '1':
        server = os.path.join(source_dir, 'scripts', 'with-sound-server.sh')
        os.execvp('bash', ['bash', server, '/usr/bin/python3', os.path.abspath(__file__)] + args)
    in_private_session()
    runs = int(args[1]) if len(args) > 1 else 2
    routes = args[2:] or ROUTES
    print('%s, %d run(s) of %d cycles per route' % (program, runs, CYCLES))
    print('%-6s %10s %18s %11s %18s %8s %10s' % ('route', 'pause ms', 'range', 'resume ms', 'range', 'gap ms',
                                                  'load'))
    for route in routes:
        start_load = load()
        results = [r for _ in range(runs) for r in one_run(program, pipe, source_dir, route)]
        pauses = [p for p, _, _ in results]
        resumes = [r for _, r, _ in results]
        gap = max(g for _, _, g in results)
        print('%-6s %10.0f %8.0f .. %5.0f %11.0f %8.0f .. %5.0f %8.0f %5s-%s' %
              (route, statistics.median(pauses), min(pauses), max(pauses), statistics.median(resumes), min(resumes),
               max(resumes), gap, start_load, load()))
        sys.stdout.flush()


if __name__ == '__main__':
    main()
