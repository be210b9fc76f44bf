"""What the window tests share: the program's window under Xvfb read over AT-SPI and driven by xdotool, virtual
optical drives, the tone files and the playlist and settings files the program starts from."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

SKIP = 77


class Skip(Exception):
    pass


def fail(text):
    print('FAIL: ' + text)
    sys.exit(1)


def print_log_tail(work, count=40):
    """The end of the program's own log in the work folder (for a failure's report, before the folder goes)."""
    log = os.path.join(work, 'sorvin.log')
    if os.path.isfile(log):
        with open(log, 'rb') as f:
            lines = [line for line in f.read().decode(errors='replace').splitlines()
                     if not line.startswith('QAccessibleTable::child')]
        print('--- the end of sorvin.log:\n' + '\n'.join(lines[-count:]))


RATE = 44100


def pcm16_stereo(signal):
    mono = np.clip(np.round(signal * 32767), -32768, 32767).astype('<i2')
    return np.repeat(mono, 2).tobytes()


def tone(freq, seconds, amplitude=0.3):
    t = np.arange(int(round(seconds * RATE))) / RATE
    return amplitude * np.sin(2 * np.pi * freq * t)


def write_wav(path, signal):
    """A 16-bit stereo WAV file at RATE, both channels the signal (floats of full scale 1)."""
    with wave.open(path, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm16_stereo(signal))


def write_midi(path, notes, syllables=(), tempos=((0, 500000),), program=73, ticks_per_beat=480):
    """A format-1 MIDI file: a tempo track (tempos: (tick, microseconds per beat)), a karaoke text track
    when syllables are given ((tick, text) in UTF-8, marked by "@K" so the texts are the lyrics) and one note track
    (notes: (tick, length in ticks, note number)). Returns the file as mido reads it."""
    import mido
    song = mido.MidiFile(type=1, ticks_per_beat=ticks_per_beat)

    def track_of(events):
        track = mido.MidiTrack()
        now = 0
        for tick, message in sorted(events, key=lambda e: e[0]):
            message.time = tick - now
            now = tick
            track.append(message)
        return track

    song.tracks.append(track_of([(tick, mido.MetaMessage('set_tempo', tempo=tempo)) for tick, tempo in tempos]))
    if syllables:
        texts = [(0, mido.MetaMessage('text', text='@KMIDI KARAOKE FILE'))]
        # Stored as UTF-8 (mido writes a text's characters as Latin-1 bytes).
        texts += [(tick, mido.MetaMessage('text', text=text.encode('utf-8').decode('latin-1')))
                  for tick, text in syllables]
        song.tracks.append(track_of(texts))
    events = [(0, mido.Message('program_change', program=program, channel=0))]
    for tick, length, note in notes:
        events.append((tick, mido.Message('note_on', note=note, velocity=110, channel=0)))
        events.append((tick + length, mido.Message('note_off', note=note, velocity=0, channel=0)))
    song.tracks.append(track_of(events))
    song.save(path)
    return mido.MidiFile(path)


def midi_note_freq(note):
    return 440.0 * 2 ** ((note - 69) / 12.0)


class Drives:
    """Virtual drives (one folder each, in name order, after the machine's own drives): disc.bin holds
    16-bit stereo audio tracks, disc.cue lists them."""

    def __init__(self, root):
        self.root = os.path.join(root, 'drives')
        os.makedirs(self.root, exist_ok=True)
        self.physical = len([n for n in os.listdir('/dev') if re.fullmatch(r'sr[0-9]+', n)])
        self.count = 0

    def add(self, tracks):
        """A drive with one audio track per signal (none: an empty drive); returns (index, letter)."""
        folder = os.path.join(self.root, '%02d-drive' % self.count)
        os.makedirs(folder)
        if not tracks:
            return self._added()
        cue = 'FILE "disc.bin" BINARY\r\n'
        sectors = 0
        with open(os.path.join(folder, 'disc.bin'), 'wb') as bin_file:
            for number, signal in enumerate(tracks, 1):
                pcm = pcm16_stereo(signal)
                pcm += b'\0' * (-len(pcm) % 2352)
                cue += 'TRACK %02d AUDIO\r\nINDEX 01 %02d:%02d:%02d\r\n' % (
                    number, sectors // 4500, sectors // 75 % 60, sectors % 75)
                sectors += len(pcm) // 2352
                bin_file.write(pcm)
        with open(os.path.join(folder, 'disc.cue'), 'w') as cue_file:
            cue_file.write(cue)
        return self._added()

    def _added(self):
        index = self.physical + self.count
        self.count += 1
        return index, chr(ord('D') + index)


def cd_row(letter, index, track):
    return ('%s:\\Track%02d.cda' % (letter, track), str(index))


def write_playlist(path, rows):
    """rows: (path, drive field); the two halves of the file, CR LF."""
    lines = [p for p, _ in rows] + [d for _, d in rows]
    with open(path, 'wb') as f:
        f.write(''.join(line + '\r\n' for line in lines).encode('utf-8'))


def write_settings(public, play_index, cd_index=0, repeat=False, random=False, burner_panel=False):
    lines = ['Sorvin4PropFile', str(play_index), str(cd_index), '0', '0', 'Repeat' if repeat else '0',
             'Random' if random else '0', '2000', '0', '1', '0', 'SorvinDisc', '128',
             'Burner' if burner_panel else 'EQ', '1'] + ['30'] * 10 + ['0', '0', str(0x800000), '6', '1', '1', '1',
                                                                     '0', '0']
    assert len(lines) == 34
    folder = os.path.join(public, 'SVRegistration')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'Sorvin4Properties'), 'wb') as f:
        f.write(''.join(line + '\r\n' for line in lines).encode('ascii'))


def texts_of(node, depth=0, out=None):
    out = [] if out is None else out
    if node is None or depth > 14:
        return out
    try:
        if node.name:
            out.append(node.name)
        for i in range(node.childCount):
            texts_of(node.getChildAtIndex(i), depth + 1, out)
    except Exception:
        pass
    return out


def find_nodes(node, accept, depth=0, out=None):
    out = [] if out is None else out
    if node is None or depth > 14:
        return out
    try:
        if accept(node):
            out.append(node)
        for i in range(node.childCount):
            find_nodes(node.getChildAtIndex(i), accept, depth + 1, out)
    except Exception:
        pass
    return out


def item_names(list_node):
    names = []
    try:
        for i in range(list_node.childCount):
            names.append(list_node.getChildAtIndex(i).name)
    except Exception:
        pass
    return names


def start_xvfb():
    """An X server of its own (no window manager); returns (process, display number as text)."""
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    display = xvfb.stdout.readline().decode().strip()
    if not display:
        fail('Xvfb did not start')
    return xvfb, display


def window_env(display, work):
    """The program's environment: the X display, accessibility on, and the work folder's public folder,
    private runtime folder and virtual drives."""
    runtime = os.path.join(work, 'runtime')
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ)
    env.update({'DISPLAY': ':' + display, 'QT_ACCESSIBILITY': '1', 'QT_LINUX_ACCESSIBILITY_ALWAYS_ON': '1',
                'QT_QPA_PLATFORM': 'xcb', 'SORVIN_PUBLIC_DIR': os.path.join(work, 'public'),
                'XDG_RUNTIME_DIR': runtime, 'SORVIN_VIRTUAL_DRIVES': os.path.join(work, 'drives')})
    return env


def find_app(pyatspi):
    """The program's application node on the accessibility bus, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and 'sorvin' in (app.name or '').lower():
                return app
        except Exception:
            continue
    return None


def find_button(node, label):
    """The first push button named label (its '&' marks dropped) below node, or None."""
    buttons = find_nodes(node, lambda n: n.getRoleName() == 'push button' and (n.name or '').replace('&', '') == label)
    return buttons[0] if buttons else None


def memo_reader(w, marker):
    """The memo that shows the lyrics, found by its text: a function giving its text interface, or None."""
    def find():
        for node in w.nodes(lambda n: n.getRoleName() in ('text', 'paragraph', 'entry')):
            try:
                text = node.queryText()
                if marker in text.getText(0, -1):
                    return text
            except Exception:
                continue
        return None
    return find


class Window:
    def __init__(self, program, work, playlist, env_extra=None):
        import pyatspi  # needs this process's session bus
        self.pyatspi = pyatspi
        self.xvfb, display = start_xvfb()
        self.env = window_env(display, work)
        self.env.update(env_extra or {})
        self.log = open(os.path.join(work, 'sorvin.log'), 'wb')
        arguments = [program] if playlist is None else [program, playlist]  # None: a start without a playlist
        self.proc = subprocess.Popen(arguments, env=self.env, stdout=self.log, stderr=self.log)
        self.app = None
        self.window_id = None
        deadline = time.time() + 90
        while time.time() < deadline and self.proc.poll() is None:
            self.app = self.find_app()
            ids = self.xdotool(['search', '--onlyvisible', '--pid', str(self.proc.pid)], check=False).split()
            if self.app is not None and ids:
                self.window_id = ids[0]
                break
            time.sleep(0.3)
        if self.window_id is None:
            self.close()
            fail('the window did not appear (status %r); see %s' % (self.proc.poll(), self.log.name))
        time.sleep(1.0)  # the start's own steps (settings, playlist) end on the window's first timer ticks

    def find_app(self):
        return find_app(self.pyatspi)

    def xdotool(self, args, check=True):
        done = subprocess.run(['xdotool'] + args, env=self.env, capture_output=True, text=True, timeout=20)
        if check and done.returncode != 0:
            fail('xdotool %s: %s' % (' '.join(args), done.stderr))
        return done.stdout

    def key(self, *keys, focus=True):
        """Presses keys in the main window (focus first: there is no window manager), or with focus False
        where the keyboard focus is (an open dialog). Returns the time."""
        self.alive()
        if focus:
            self.xdotool(['windowfocus', self.window_id], check=False)
            time.sleep(0.05)
        stamp = time.monotonic()
        self.xdotool(['key', '--clearmodifiers'] + list(keys))
        return stamp

    def type_text(self, text):
        self.xdotool(['type', '--delay', '20', text])

    def alive(self):
        if self.proc.poll() is not None:
            fail('the program ended (status %d); see %s' % (self.proc.returncode, self.log.name))

    def texts(self):
        return texts_of(self.find_app())

    def nodes(self, accept):
        return find_nodes(self.find_app(), accept)

    def messages(self):
        """The texts of the open message boxes (for a failure's report)."""
        boxes = self.nodes(lambda n: n.getRoleName() in ('dialog', 'alert'))
        return [t for box in boxes for t in texts_of(box)]

    def list_with(self, item):
        """The list widget that holds a row named item."""
        for node in self.nodes(lambda n: n.getRoleName() in ('list', 'list box', 'table')):
            if item in item_names(node):
                return node
        return None

    def click(self, label):
        buttons = self.nodes(lambda n: n.getRoleName() in ('push button', 'toggle button')
                             and (n.name or '').replace('&', '') == label)
        if not buttons:
            fail('no button "%s" in the window' % label)
        try:
            buttons[0].queryAction().doAction(0)
        except Exception:
            pass  # a handler that keeps the window busy answers late; its effect is checked by the caller

    def answer(self, text_start, button, timeout=10):
        """Waits for a message starting with text_start and presses its button."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.alive()
            if any(t.startswith(text_start) for t in self.texts()):
                self.click(button)
                return
            time.sleep(0.2)
        fail('no message "%s"; texts: %r' % (text_start, self.texts()[:60]))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.xvfb.terminate()
        self.xvfb.wait()
        self.log.close()


def wait_until(predicate, timeout, step=0.1):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


# ---------------------------------------------------------------------------------------------------------
# Blank discs, the burner's settings, the menu bar by keys, and what third-party readers make of a disc image.

def add_blank_disc(drives, medium='mtCDR'):
    """A drive holding a blank disc of the burner's medium list (mtCDR, mtCDRW, mtDVDR, ...); returns
    (index, letter, folder). What is burnt onto it stays in the folder (medium.data, medium.layout)."""
    index, letter = drives.add([])
    folder = os.path.join(drives.root, '%02d-drive' % (index - drives.physical))
    with open(os.path.join(folder, 'medium'), 'w') as f:
        f.write(medium + '\n')
    return index, letter, folder


def write_burner_settings(public, play_index, cd_index, volume_label, burner_panel=False):
    """The settings file of write_settings with the burner's volume label."""
    write_settings(public, play_index, cd_index=cd_index, burner_panel=burner_panel)
    path = os.path.join(public, 'SVRegistration', 'Sorvin4Properties')
    lines = open(path, 'rb').read().decode('ascii').split('\r\n')
    lines[11] = volume_label
    with open(path, 'wb') as f:
        f.write('\r\n'.join(lines).encode('ascii'))


def menu_command(window, top, item, timeout=20):
    """Runs a menu command by keys: Alt, Right to the top menu (0 = File), Down until the item is the
    highlighted one (read over AT-SPI), Return. Disabled and hidden items are passed over by the menu
    itself, so their number does not matter; every step waits for the highlight to move (bounded)."""
    def highlighted():
        names = []
        for node in window.nodes(lambda n: n.getRoleName() == 'menu item'):
            try:
                states = node.getState()
                if states.contains(window.pyatspi.STATE_SELECTED) or states.contains(window.pyatspi.STATE_FOCUSED):
                    names.append((node.name or '').replace('&', '').split('\t')[0])
            except Exception:
                continue
        return names

    window.key('alt')
    for _ in range(top):
        window.key('Right', focus=False)
    before = highlighted()
    window.key('Down', focus=False)
    for _ in range(30):
        now = wait_until(lambda: highlighted() if highlighted() != before else None, timeout, 0.1)
        if now is None:
            break
        if item in now:
            window.key('Return', focus=False)
            return
        before = now
        window.key('Down', focus=False)
    window.key('Escape', focus=False)
    window.key('Escape', focus=False)
    fail('the menu item "%s" was never highlighted (last: %r)' % (item, highlighted()))


def iso_readers_view(image, work):
    """What pycdlib, xorriso and 7z find in an ISO image: {reader: ({name: bytes}, volume label or None)}.
    Names are the user-visible ones (Joliet); the label without its padding (the burner pads with zero bytes,
    ECMA-119 with blanks). A reader that fails ends the test with its output."""
    views = {}
    script = ('import pycdlib, sys, io, json, base64\n'
              'iso = pycdlib.PyCdlib(); iso.open(sys.argv[1])\n'
              'files = {}\n'
              'for child in iso.list_children(joliet_path="/"):\n'
              '    name = child.file_identifier().decode("utf-16_be")\n'
              '    if name in (".", "..") or child.is_dir(): continue\n'
              '    out = io.BytesIO(); iso.get_file_from_iso_fp(out, joliet_path="/" + name)\n'
              '    files[name] = base64.b64encode(out.getvalue()).decode()\n'
              'label = iso.pvd.volume_identifier.decode().rstrip(" \\0")\n'
              'print(json.dumps({"files": files, "label": label}))\n')
    done = subprocess.run(['/usr/bin/python3', '-c', script, image], capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        fail('pycdlib cannot read %s: %s' % (image, done.stderr[-600:]))
    import base64
    import json
    parsed = json.loads(done.stdout)
    views['pycdlib'] = ({k: base64.b64decode(v) for k, v in parsed['files'].items()}, parsed['label'])

    def extracted(folder):
        files = {}
        for base, _, names in os.walk(folder):
            for name in names:
                full = os.path.join(base, name)
                with open(full, 'rb') as f:
                    files[os.path.relpath(full, folder)] = f.read()
        return files

    target = os.path.join(work, os.path.basename(image) + '.xorriso')
    done = subprocess.run(['xorriso', '-osirrox', 'on', '-indev', image, '-pvd_info', '-extract', '/', target],
                          capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        fail('xorriso cannot read %s: %s' % (image, (done.stdout + done.stderr)[-600:]))
    label = None
    for line in (done.stdout + done.stderr).splitlines():
        if line.startswith('Volume Id'):
            label = line.split(':', 1)[1].strip()
    subprocess.run(['chmod', '-R', 'u+w', target], timeout=30)  # xorriso keeps the image's read-only modes
    views['xorriso'] = (extracted(target), label)

    target = os.path.join(work, os.path.basename(image) + '.7z')
    done = subprocess.run(['7z', 'x', '-y', '-o' + target, image], capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        fail('7z cannot read %s: %s' % (image, (done.stdout + done.stderr)[-600:]))
    views['7z'] = (extracted(target), None)
    return views


def in_private_session():
    """Runs this script again inside a session bus of its own with a private runtime folder, so that the
    accessibility bus of one window test is never another's when several run at once. Returns in the inner
    run; the outer one exits with the inner one's status."""
    if os.environ.get('SORVIN_WINDOW_SESSION') == '1':
        return
    runtime = tempfile.mkdtemp(prefix='sorvin-session-')
    env = dict(os.environ, SORVIN_WINDOW_SESSION='1', XDG_RUNTIME_DIR=runtime)
    try:
        status = subprocess.run(['dbus-run-session', '--', sys.executable] + sys.argv, env=env).returncode
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
    sys.exit(status)


def run_case(case, make_context, prefix):
    """Runs one case in a session bus and a work folder of its own: its line on success, status 77 when it
    skips (also outside the test script's sound server), the end of the program's log when it fails. The
    work folder goes afterwards unless SORVIN_KEEP_WORK=1."""
    if os.environ.get('SORVIN_SOUND_SERVER') != '1':
        print('SKIP: no private sound server (run through scripts/test.sh)')
        sys.exit(SKIP)
    in_private_session()
    work = tempfile.mkdtemp(prefix=prefix)
    ctx = make_context(work)
    try:
        print('ok: ' + case(ctx))
    except SystemExit:
        print_log_tail(work)
        raise
    except Skip as reason:
        print('SKIP: %s' % reason)
        sys.exit(SKIP)
    finally:
        ctx.finish()
        if os.environ.get('SORVIN_KEEP_WORK') != '1':
            shutil.rmtree(work, ignore_errors=True)
        else:
            print('work folder kept: ' + work)
