#!/usr/bin/python3
"""The installed program: `cmake --install` of the build tree into a temporary prefix.

usage: install_acceptance.py BUILD_DIR SOURCE_DIR CASE
cases:
  files  the prefix holds exactly the program, its data files, the desktop entry, the playlist's
         shared-mime-info entry, the icons and the metainfo (no command driver); desktop-file-validate,
         appstreamcli and update-mime-database accept them; the icons have their sizes; the lyrics demo's
         length is the song's (soxi); the program holds no path of the source or build tree
  start  the prefix moved elsewhere after the install: its program starts under Xvfb on a first run, its
         installation check passes, the lyrics demo loads from the installed data and plays with its
         lyrics, F1 opens the installed guide, and a MIDI file sounds with the installed sound font
         (run inside dbus-run-session; skips, status 77, outside the test script's sound server)
Every wait is bounded.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

from window_harness import (Drives, Window, fail, memo_reader, midi_note_freq, run_case, wait_until, write_midi,
                            write_playlist, write_settings)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import sound_check  # noqa: E402

APP_ID = 'org.sorvin.Sorvin'
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
DATA = 'share/sorvin'
EXPECTED = {
    'bin/sorvin',
    DATA + '/SorvinQuickStart.pdf', DATA + '/LyricsDemo.wav', DATA + '/LyricsDemo_wav.skar',
    DATA + '/General-MIDI.sf2',
    'share/applications/%s.desktop' % APP_ID,
    'share/metainfo/%s.metainfo.xml' % APP_ID,
    'share/mime/packages/%s.xml' % APP_ID,
    'share/icons/hicolor/scalable/apps/%s.svg' % APP_ID,
} | {'share/icons/hicolor/%dx%d/apps/%s.png' % (n, n, APP_ID) for n in ICON_SIZES}
NOT_INSTALLED_MESSAGE = 'The program is not correctly installed.'


def run(args, timeout=300):
    done = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    if done.returncode != 0:
        fail('%s failed (%d): %s' % (' '.join(args), done.returncode, (done.stdout + done.stderr)[-800:]))
    return done.stdout + done.stderr


SOURCE_ENDINGS = (b'.c', b'.cc', b'.cpp', b'.h', b'.hpp')


def sanitized(build):
    """Whether the build tree compiles with a sanitizer (its CMAKE_CXX_FLAGS)."""
    with open(os.path.join(build, 'CMakeCache.txt')) as f:
        return any(line.startswith('CMAKE_CXX_FLAGS:') and '-fsanitize' in line for line in f)


def install(build, prefix):
    run(['cmake', '--install', build, '--prefix', prefix])


def installed_files(prefix):
    found = set()
    for base, _, names in os.walk(prefix):
        for name in names:
            found.add(os.path.relpath(os.path.join(base, name), prefix))
    return found


def lines_of(path):
    """The lines of a text file; none while it does not exist."""
    if not os.path.isfile(path):
        return []
    with open(path) as f:
        return f.read().split('\n')


def png_size(path):
    with open(path, 'rb') as f:
        head = f.read(24)
    if head[:8] != b'\x89PNG\r\n\x1a\n' or head[12:16] != b'IHDR':
        fail('%s is not a PNG file' % path)
    return struct.unpack('>II', head[16:24])


def check_files(build, source, work):
    prefix = os.path.join(work, 'prefix')
    install(build, prefix)
    found = installed_files(prefix)
    if found != EXPECTED:
        fail('installed files differ: extra %r, missing %r' % (sorted(found - EXPECTED), sorted(EXPECTED - found)))
    if not os.path.isfile(os.path.join(prefix, DATA, 'General-MIDI.sf2')):
        fail('the sound font link leads nowhere: %s' % os.path.realpath(os.path.join(prefix, DATA, 'General-MIDI.sf2')))

    desktop = os.path.join(prefix, 'share/applications/%s.desktop' % APP_ID)
    said = run(['desktop-file-validate', desktop]).strip()
    if said:
        fail('desktop-file-validate: ' + said)
    run(['appstreamcli', 'validate', '--no-net', '--strict', os.path.join(prefix, 'share/metainfo/%s.metainfo.xml' % APP_ID)])

    # The playlist type as the desktop's database sees it, and the entry offering the program for it.
    run(['update-mime-database', os.path.join(prefix, 'share/mime')])
    with open(os.path.join(prefix, 'share/mime/globs2')) as f:
        globs = [line.strip().split(':') for line in f if not line.startswith('#')]
    if ['50', 'application/x-sorvin-playlist', '*.slist'] not in globs:
        fail('*.slist is not application/x-sorvin-playlist: %r' % globs)
    with open(desktop) as f:
        mime_line = [line for line in f if line.startswith('MimeType=')]
    if not mime_line or 'application/x-sorvin-playlist' not in mime_line[0].split('=', 1)[1].split(';'):
        fail('the desktop entry does not offer the program for its playlists: %r' % mime_line)

    for n in ICON_SIZES:
        size = png_size(os.path.join(prefix, 'share/icons/hicolor/%dx%d/apps/%s.png' % (n, n, APP_ID)))
        if size != (n, n):
            fail('the %dx%d icon is %dx%d' % (n, n, size[0], size[1]))
    svg = ElementTree.parse(os.path.join(prefix, 'share/icons/hicolor/scalable/apps/%s.svg' % APP_ID)).getroot()
    if svg.tag != '{http://www.w3.org/2000/svg}svg':
        fail('the scalable icon is not SVG: %s' % svg.tag)

    with open(os.path.join(prefix, DATA, 'SorvinQuickStart.pdf'), 'rb') as f:
        guide = f.read()
    if not guide.startswith(b'%PDF-') or b'%%EOF' not in guide[-1024:]:
        fail('the quick-start guide is not a whole PDF file')

    # The demo's lyrics are attached only when their length is the song's (in frames, as soxi counts them).
    with open(os.path.join(prefix, DATA, 'LyricsDemo_wav.skar'), newline='') as f:
        lyrics = f.read().split('\r\n')
    frames = int(run(['soxi', '-s', os.path.join(prefix, DATA, 'LyricsDemo.wav')]).strip())
    if lyrics[0] != 'Audio lyrics data file' or lyrics[1].split('/')[3] != str(frames):
        fail('the demo lyrics do not fit the song of %d frames: %r' % (frames, lyrics[:2]))

    # No path of the trees the program was built from (debug information aside, which names its sources). A
    # sanitizer build also names its source files in the locations of its reports, and those alone may name a
    # tree there.
    stripped = os.path.join(work, 'sorvin.stripped')
    run(['objcopy', '--strip-debug', os.path.join(prefix, 'bin/sorvin'), stripped])
    with open(stripped, 'rb') as f:
        texts = f.read().split(b'\0')
    names_sources = sanitized(build)
    for tree in {os.path.realpath(build), os.path.realpath(source)}:
        for text in texts:
            if tree.encode() in text and not (names_sources and text.endswith(SOURCE_ENDINGS)):
                fail('the installed program names %s: %r' % (tree, text[:200]))
    return '%d files; the validators, the mime database and soxi agree' % len(found)


class StartContext:
    def __init__(self, build, work):
        self.build, self.work = build, work
        self.window = None
        self.recorder = None

    def finish(self):
        if self.recorder is not None:
            self.recorder.send_signal(signal.SIGINT)
            self.recorder.wait(timeout=10)
        if self.window is not None:
            self.window.close()
        self.window = self.recorder = None

    def capture(self, path):
        """Records what the "play" sink plays into a WAV file until stop_capture()."""
        self.recorder = subprocess.Popen(['parecord', '--device=play.monitor', '--file-format=wav',
                                          '--rate=44100', '--channels=1', '--latency-msec=20', path],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.4)  # connected before the first frame plays

    def stop_capture(self):
        self.recorder.send_signal(signal.SIGINT)  # parecord completes the file's header
        self.recorder.wait(timeout=10)
        self.recorder = None


def expect_no_installation_message(window):
    said = [t for t in window.texts() if t.startswith(NOT_INSTALLED_MESSAGE)]
    if said:
        fail('the installation check failed: %r' % said)


def case_start(ctx):
    first = os.path.join(ctx.work, 'first')
    install(ctx.build, first)
    prefix = os.path.join(ctx.work, 'moved')
    shutil.move(first, prefix)  # found from the program's own folder, wherever the prefix went
    program = os.path.join(prefix, 'bin/sorvin')
    opened = os.path.join(ctx.work, 'opened.txt')
    fake_bin = os.path.join(ctx.work, 'bin')
    os.makedirs(fake_bin)
    with open(os.path.join(fake_bin, 'xdg-open'), 'w') as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' % opened)
    os.chmod(os.path.join(fake_bin, 'xdg-open'), 0o755)
    env_extra = {'PATH': fake_bin + ':' + os.environ['PATH']}
    Drives(ctx.work).add([])  # without an optical drive the program does not start

    # A first run: the properties, then the demo from the installed data, played with its lyrics.
    w = ctx.window = Window(program, ctx.work, None, env_extra)
    w.answer('Please select audio properties for the program.', 'OK', timeout=30)
    expect_no_installation_message(w)
    w.answer('AudioPlayDevice', 'OK', timeout=30)
    w.answer('Do you want to load the simple audio lyrics demo?', 'Yes', timeout=30)
    if not wait_until(lambda: 'LyricsDemo.wav' in w.texts(), 10):
        fail('the demo did not load; texts: %r' % w.texts()[:60])
    expect_no_installation_message(w)
    demo_capture = os.path.join(ctx.work, 'demo.wav')
    ctx.capture(demo_capture)
    w.key('ctrl+p')
    if wait_until(memo_reader(w, 'Sorvin sings a little song,'), 10) is None:
        fail('the demo plays without its lyrics; texts: %r' % w.texts()[:60])
    time.sleep(10)  # the song: 8 s of notes between 0.5 s and 1 s of silence
    ctx.stop_capture()
    demo_frames, _, _ = sound_check.tone_of(demo_capture)
    if demo_frames < 7.5 * 44100:
        fail('the demo sounded for %.2f s of its 8 s of notes' % (demo_frames / 44100))
    w.key('F1')
    guide = os.path.join(prefix, 'share/sorvin/SorvinQuickStart.pdf')
    if not wait_until(lambda: {guide, 'file://' + guide} & set(lines_of(opened)), 10):
        fail('F1 did not open %s (opened: %r)' % (guide, lines_of(opened)))
    w.close()
    ctx.window = None

    # The next start: a MIDI note through the installed sound font.
    note = 81  # 880 Hz
    song = os.path.join(ctx.work, 'note.mid')
    write_midi(song, [(0, 480 * 6, note)])  # 3 s at 120 beats a minute
    playlist = os.path.join(ctx.work, 'note.slist')
    write_playlist(playlist, [(song, 'None')])
    write_settings(os.path.join(ctx.work, 'public'), 0)
    w = ctx.window = Window(program, ctx.work, playlist, env_extra)
    expect_no_installation_message(w)
    midi_capture = os.path.join(ctx.work, 'midi.wav')
    ctx.capture(midi_capture)
    w.key('ctrl+p')
    time.sleep(4)
    ctx.stop_capture()
    frames, freq, _ = sound_check.tone_of(midi_capture)
    wanted = midi_note_freq(note)
    if frames < 44100 or abs(freq - wanted) > 0.03 * wanted:
        fail('the MIDI note sounded %.1f s at %.1f Hz (wanted %.1f Hz)' % (frames / 44100, freq, wanted))
    return 'moved prefix: check passed, demo %.1f s with lyrics, guide opened, MIDI %.0f Hz' % (demo_frames / 44100,
                                                                                                   freq)


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ('files', 'start'):
        print(__doc__)
        sys.exit(2)
    build, source, case = sys.argv[1:]
    if case == 'files':
        work = tempfile.mkdtemp(prefix='sorvin-install-')
        try:
            print('ok: ' + check_files(build, source, work))
        finally:
            shutil.rmtree(work, ignore_errors=True)
        return
    run_case(case_start, lambda work: StartContext(build, work), 'sorvin-install-')


main()
