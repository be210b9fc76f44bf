#!/usr/bin/python3
"""Sorvin's window against Audacious's under one Xvfb, in alternated pairs (Sorvin, Audacious, ...):

  start     seconds from the start of the process to its main window mapped (and Sorvin's CPU seconds by
            then), with no playlist
  playlist  seconds from the start to the window shown with COUNT entries given on the command line (a .slist
            for Sorvin, an .m3u for Audacious, the same COUNT small WAV files) and the process quiet: no CPU
            used for 1.2 s (longer than the 500 ms steps of Sorvin's start, whose last step loads the
            playlist); the time counted ends at the last CPU used
  idle      resident memory (VmRSS) and threads of the process once it is quiet after a plain start

usage: window_bench.py MODE SORVIN_EXECUTABLE [--runs N] [--count N]
Run it through the scripts beside it: they start the private sound server (the start needs a play device)
inside a session bus of its own. Sorvin starts with a settings file and a virtual drive, so its start shows
the main window and nothing else. A window that does not show within 60 s, or a process that is not quiet
within 120 s, fails the run; when Audacious cannot run here, Sorvin's own figures are printed and that is
said. The best of N runs counts (memory: the least), as noise on a shared machine only adds.
"""
import argparse
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'acceptance'))
import window_harness  # noqa: E402  (settings file, virtual drives and playlist files as the window tests make them)

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
SHOW_SECONDS = 60
QUIET_SECONDS = 1.2
QUIET_LIMIT_SECONDS = 120
CLOCK_TICKS = os.sysconf('SC_CLK_TCK')


class XMapEvent(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('event', ctypes.c_ulong), ('window', ctypes.c_ulong),
                ('override_redirect', ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [('type', ctypes.c_int), ('xmap', XMapEvent), ('pad', ctypes.c_long * 24)]


class MapWatch:
    """Top-level windows mapped on the display, as the X server reports them (MapNotify on the root)."""

    def __init__(self, display_name):
        self.x = ctypes.CDLL('libX11.so.6')
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError('cannot open display ' + display_name)
        self.x.XSelectInput(self.display, self.x.XDefaultRootWindow(self.display), SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.display)
        self.fd = self.x.XConnectionNumber(self.display)

    def drain(self):
        event = XEvent()
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, ctypes.byref(event))

    def wait_map(self, deadline, alive):
        """The time of the next map of a managed (not override-redirect) top-level window; None at the
        deadline or when alive() turns False."""
        event = XEvent()
        while time.monotonic() < deadline and alive():
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, ctypes.byref(event))
                if event.type == MAP_NOTIFY and not event.xmap.override_redirect:
                    return time.monotonic()
            select.select([self.fd], [], [], 0.05)
        return None

    def close(self):
        self.x.XCloseDisplay(self.display)


def cpu_seconds(pid):
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def status_of(pid):
    values = {}
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            key, _, value = line.partition(':')
            values[key] = value.strip()
    return int(values['VmRSS'].split()[0]), int(values['Threads'])


def wait_quiet(proc, started):
    """Seconds from the start to the last CPU the process used before it stayed quiet for QUIET_SECONDS."""
    last_cpu = cpu_seconds(proc.pid)
    last_change = time.monotonic()
    deadline = last_change + QUIET_LIMIT_SECONDS
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError('the program ended (status %r) before it was quiet' % proc.returncode)
        time.sleep(0.01)
        cpu = cpu_seconds(proc.pid)
        now = time.monotonic()
        if cpu != last_cpu:
            last_cpu, last_change = cpu, now
        elif now - last_change >= QUIET_SECONDS:
            return last_change - started
    raise RuntimeError('the program was not quiet within %d s' % QUIET_LIMIT_SECONDS)


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=10)


class Program:
    def __init__(self, name, argv, env, prep=None):
        self.name, self.argv, self.env, self.prep = name, argv, env, prep

    def measure(self, watch, mode, log):
        """(seconds, cpu seconds, rss KiB, threads) of one run."""
        if self.prep:
            self.prep()
        watch.drain()
        started = time.monotonic()
        proc = subprocess.Popen(self.argv, env=self.env, stdout=log, stderr=log)
        try:
            shown = watch.wait_map(started + SHOW_SECONDS, lambda: proc.poll() is None)
            if shown is None:
                raise RuntimeError('%s showed no window (status %r)' % (self.name, proc.poll()))
            cpu = cpu_seconds(proc.pid)
            seconds = shown - started
            rss = threads = 0
            if mode in ('playlist', 'idle'):
                quiet = wait_quiet(proc, started)
                seconds = max(seconds, quiet)
                cpu = cpu_seconds(proc.pid)
                rss, threads = status_of(proc.pid)
            return seconds, cpu, rss, threads
        finally:
            stop(proc)


def make_entries(work, count):
    """count WAV files of 0.2 s (links of one file), listed in a .slist and an .m3u."""
    folder = os.path.join(work, 'music')
    os.makedirs(folder)
    first = os.path.join(folder, 'track 00000.wav')
    subprocess.run(['sox', '-n', '-r', '44100', '-c', '2', '-b', '16', first, 'synth', '0.2', 'sine', '440'],
                   check=True)
    paths = [first]
    for i in range(1, count):
        path = os.path.join(folder, 'track %05d.wav' % i)
        os.link(first, path)
        paths.append(path)
    slist = os.path.join(work, 'entries.slist')
    window_harness.write_playlist(slist, [(p, 'None') for p in paths])
    m3u = os.path.join(work, 'entries.m3u')
    with open(m3u, 'w') as f:
        f.write(''.join(p + '\n' for p in paths))
    return slist, m3u


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('mode', choices=['start', 'playlist', 'idle'])
    parser.add_argument('sorvin')
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--count', type=int, default=10000)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix='sorvin-window-bench-', dir='/var/tmp')
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        display = ':' + xvfb.stdout.readline().decode().strip()
        watch = MapWatch(display)
        home = os.path.join(work, 'home')
        runtime = os.path.join(work, 'runtime')
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(home, '.config'), XDG_DATA_HOME=os.path.join(home, '.local', 'share'),
                   XDG_CACHE_HOME=os.path.join(home, '.cache'), QT_QPA_PLATFORM='xcb',
                   SORVIN_PUBLIC_DIR=os.path.join(work, 'public'), SORVIN_VIRTUAL_DRIVES=os.path.join(work, 'drives'))
        for key in ('QT_ACCESSIBILITY', 'QT_LINUX_ACCESSIBILITY_ALWAYS_ON'):
            env.pop(key, None)
        window_harness.write_settings(os.path.join(work, 'public'), 0)
        window_harness.Drives(work).add([])
        sorvin_argv, audacious_argv = [args.sorvin], ['audacious']
        if args.mode == 'playlist':
            slist, m3u = make_entries(work, args.count)
            sorvin_argv.append(slist)
            audacious_argv += ['-e', m3u]
        playlists = os.path.join(home, '.config', 'audacious', 'playlists')
        programs = [Program('sorvin', sorvin_argv, env),
                    # Each run starts from an empty playlist (Audacious keeps its playlist between runs).
                    Program('audacious', audacious_argv, env, lambda: shutil.rmtree(playlists, ignore_errors=True))]
        if not shutil.which('audacious'):
            programs.pop()
        load = os.getloadavg()
        best = {}
        notes = []
        with open(os.path.join(work, 'programs.log'), 'wb') as log:
            for _ in range(args.runs):
                for program in list(programs):
                    try:
                        figures = program.measure(watch, args.mode, log)
                    except RuntimeError as error:
                        if program.name == 'sorvin':
                            raise
                        notes.append('Audacious could not be measured here (%s): Sorvin\'s own figures only.' % error)
                        programs.remove(program)
                        continue
                    old = best.get(program.name)
                    best[program.name] = figures if old is None else tuple(min(a, b) for a, b in zip(figures, old))
        print_figures(args, best, notes, load)
    except RuntimeError as error:
        print('FAILED: %s (the programs\' output: %s)' % (error, os.path.join(work, 'programs.log')))
        sys.exit(1)
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
    shutil.rmtree(work, ignore_errors=True)


def print_figures(args, best, notes, load):
    what = {'start': 'start to the window shown',
            'playlist': 'a playlist of %d entries on the command line, to the window quiet' % args.count,
            'idle': 'memory once quiet after the start'}[args.mode]
    print('%s (best of %d alternated runs; load average %.1f %.1f %.1f on %d cores):' % (
        what, args.runs, load[0], load[1], load[2], os.cpu_count()))
    for name, (seconds, cpu, rss, threads) in best.items():
        if args.mode == 'idle':
            print('  %-9s  %7.1f MB resident, %d threads' % (name, rss / 1024, threads))
        else:
            print('  %-9s  %7.3f s   (%.2f s of CPU by then)' % (name, seconds, cpu))
    if 'audacious' in best:
        s, a = best['sorvin'], best['audacious']
        if args.mode == 'idle':
            print('  sorvin / audacious: memory %.2f, threads %d / %d' % (s[2] / a[2], s[3], a[3]))
        else:
            print('  sorvin / audacious: wall %.2f' % (s[0] / a[0]))
    for note in notes:
        print('  ' + note)


if __name__ == '__main__':
    main()
