#!/usr/bin/python3
"""The burner page through the real window under Xvfb, driven by keys (xdotool) and read over AT-SPI, with a
virtual blank CD-R; what it writes is read back by third-party readers (pycdlib, xorriso, 7z).

usage: burner_acceptance.py SORVIN SORVIN_DRIVE CASE    (run inside dbus-run-session)
cases:
  burn   `sorvin LIST.slist`: Ctrl+A in the playlist copies its files (and a lyrics data file beside one of
         them) into the burn list, Action > BurnFiles to Disc burns them in two passes, and the disc, read
         back with `sorvin-drive read`, holds exactly the burn list's files with the settings' volume label
  image  File > AddFiles to BurnList picks files in the add dialog, Action > BuildISOImageFile names the image
         in the save dialog ('.iso' appended), and the image file holds exactly the burn list's files
Every case skips (status 77) outside the test script's sound server (the program needs a sound device to
start). Every wait is bounded.
"""
import os
import shutil
import subprocess
import sys
import time

from window_harness import (SKIP, Drives, Window, add_blank_disc, fail, find_nodes, iso_readers_view, item_names,
                            menu_command, run_case, texts_of, tone, wait_until, write_burner_settings, write_playlist,
                            write_wav)

LABEL = 'BURNLISTDISC'


class Context:
    def __init__(self, program, drive_tool, work):
        self.program, self.drive_tool, self.work = program, drive_tool, work
        self.media = os.path.join(work, 'media')
        self.public = os.path.join(work, 'public')
        os.makedirs(self.media)
        os.makedirs(self.public)
        self.drives = Drives(work)
        self.window = None

    def media_files(self, beyond_ascii=True):
        """Two WAV files, one with its lyrics data file; a name with a space and one beyond ASCII (unless the
        names are to be typed: xdotool types such letters by remapping a key, which a busy X server can miss)."""
        first = os.path.join(self.media, 'song one.wav')
        second = os.path.join(self.media, 'Zweite Strophe \u00fc.wav' if beyond_ascii else 'Zweite Strophe.wav')
        write_wav(first, tone(440, 1.5))
        write_wav(second, tone(660, 1.0))
        lyrics = os.path.join(self.media, 'song one_wav.skar')
        with open(lyrics, 'wb') as f:
            f.write(b'0\r\nla la la\r\n')
        return [first, second], lyrics

    def start(self, playlist_rows):
        index, letter, folder = add_blank_disc(self.drives, 'mtCDR')
        write_burner_settings(self.public, 0, cd_index=index, volume_label=LABEL)
        playlist = os.path.join(self.media, 'list.slist')
        write_playlist(playlist, playlist_rows)
        # The accessibility bus and its registry are started on first use: have them up before the program
        # looks for them at its start, so that it is never left out of the accessibility tree.
        import pyatspi
        pyatspi.Registry.getDesktop(0).childCount
        self.window = Window(self.program, self.work, playlist)
        return index, letter, folder

    def finish(self):
        if self.window is not None:
            self.window.close()
        self.window = None


def burn_list_rows(w, expected):
    """The burn list once it shows every expected name (it is the list that holds the lyrics data file)."""
    def rows():
        for node in w.nodes(lambda n: n.getRoleName() in ('list', 'list box', 'table')):
            names = item_names(node)
            if expected and expected[-1] in names and names != []:
                if set(expected) <= set(names):
                    return names
        return None
    return wait_until(rows, 20, 0.3)


def message_lines(w, marker):
    """The message list's lines once one of them starts with marker (None when it never did)."""
    def lines():
        for node in w.nodes(lambda n: n.getRoleName() in ('list', 'list box', 'table')):
            names = item_names(node)
            if any((name or '').startswith(marker) for name in names):
                return names
        return None
    return lines


def wait_for_job_end(w, start_marker, timeout=120):
    """Waits for the message list's "Writing done" line of a job; fails on an open message box or an error
    line. Returns the lines."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        w.alive()
        lines = message_lines(w, 'Writing done')()
        if lines:
            return lines
        boxes = w.messages()
        if boxes:
            fail('a message box came up during the job: %r' % boxes)
        time.sleep(0.5)
    fail('no "Writing done" line within %d s; the messages: %r' % (timeout, message_lines(w, start_marker)()))


def expect_same_files(views, expected, label):
    for reader, (files, volume) in views.items():
        if files != expected:
            fail('%s reads %r, the burn list is %r' % (reader, sorted(files), sorted(expected)))
        if label is not None and volume is not None and volume != label:
            fail('%s reads the volume label %r, the settings give %r' % (reader, volume, label))
    if views['pycdlib'][1] != label or views['xorriso'][1] != label:
        fail('volume labels: pycdlib %r, xorriso %r; expected %r' % (views['pycdlib'][1], views['xorriso'][1], label))


def quit_window(w):
    """Ctrl+Q; the program must end by itself (bounded)."""
    w.key('ctrl+q')
    if not wait_until(lambda: w.proc.poll() is not None, 30, 0.3):
        fail('the program did not end after Ctrl+Q; open boxes: %r' % w.messages())
    if w.proc.returncode != 0:
        fail('the program ended with status %d' % w.proc.returncode)


def contents_by_name(paths):
    """What the disc or image must hold: each file's bytes under its name."""
    contents = {}
    for path in paths:
        with open(path, 'rb') as f:
            contents[os.path.basename(path)] = f.read()
    return contents


def case_burn(ctx):
    audio, lyrics = ctx.media_files()
    index, _, folder = ctx.start([(path, 'None') for path in audio])
    w = ctx.window
    names = [os.path.basename(p) for p in audio]
    playlist = wait_until(lambda: w.list_with(names[0]), 20, 0.3)
    if playlist is None:
        fail('the playlist did not load: %r' % w.texts()[:60])
    w.xdotool(['windowfocus', w.window_id], check=False)
    playlist.queryComponent().grabFocus()
    if not wait_until(lambda: playlist.getState().contains(w.pyatspi.STATE_FOCUSED), 10, 0.2):
        fail('the playlist does not take the keyboard focus')
    # Ctrl held while A goes down and up, as a hand does it (xdotool's "ctrl+a" lets Ctrl go first, and
    # releasing Ctrl disarms the command).
    w.xdotool(['keydown', 'Control_L'])
    w.xdotool(['key', 'a'])
    w.xdotool(['keyup', 'Control_L'])
    expected_rows = [names[0], os.path.basename(lyrics), names[1]]
    rows = burn_list_rows(w, expected_rows)
    if rows != expected_rows:
        fail('after Ctrl+A the burn list shows %r, expected %r' % (rows, expected_rows))

    menu_command(w, 2, 'BurnFiles to Disc')
    lines = wait_for_job_end(w, 'Getting required')
    done = [line for line in lines if line.startswith('Writing done')]
    if len(done) != 1 or not done[0].startswith('Writing done. Elapsed time: '):
        fail('the burn ended with %r; the messages: %r' % (done, lines))
    if 'Writing to disc. Start.' not in lines:
        fail('no line "Writing to disc. Start." in %r' % lines)
    # The tray opens after the burn (1.5 s after its done line).
    if not wait_until(message_lines(w, 'The disc tray is ejected.'), 20, 0.3):
        fail('the tray did not open after the burn: %r' % message_lines(w, 'Writing done')())
    quit_window(w)

    image = os.path.join(ctx.work, 'disc.iso')
    env = dict(os.environ, SORVIN_VIRTUAL_DRIVES=ctx.drives.root)
    done = subprocess.run([ctx.drive_tool, 'read', str(index), image], env=env, capture_output=True, text=True,
                          timeout=120)
    if done.returncode != 0:
        fail('sorvin-drive read failed: %s' % done.stderr)
    expected = contents_by_name([audio[0], lyrics, audio[1]])
    expect_same_files(iso_readers_view(image, ctx.work), expected, LABEL)
    return 'the burnt disc holds %r with the label %s in pycdlib, xorriso and 7z' % (sorted(expected), LABEL)


def case_image(ctx):
    audio, lyrics = ctx.media_files(beyond_ascii=False)
    other = os.path.join(ctx.media, 'other.wav')
    write_wav(other, tone(880, 0.5))
    ctx.start([(other, 'None')])
    w = ctx.window
    if wait_until(lambda: w.list_with('other.wav'), 20, 0.3) is None:
        fail('the playlist did not load: %r' % w.texts()[:60])

    def dialog_ready():
        """An open dialog whose file name field has the keyboard focus (typing before would be lost)."""
        for dialog in w.nodes(lambda n: n.getRoleName() == 'dialog'):
            fields = find_nodes(dialog, lambda n: n.getRoleName() in ('text', 'entry', 'editbar') and
                                n.getState().contains(w.pyatspi.STATE_FOCUSED))
            if fields:
                return True
        return False

    def field_text():
        for dialog in w.nodes(lambda n: n.getRoleName() == 'dialog'):
            for field in find_nodes(dialog, lambda n: n.getRoleName() in ('text', 'entry', 'editbar') and
                                    n.getState().contains(w.pyatspi.STATE_FOCUSED)):
                try:
                    return field.queryText().getText(0, -1)
                except Exception:
                    continue
        return None

    def type_into_dialog(text):
        """Types text into the dialog's file name field and presses Return once the field holds it."""
        w.type_text(text)
        if not wait_until(lambda: field_text() == text, 15, 0.2):
            fail('the file name field holds %r, typed %r' % (field_text(), text))
        w.key('Return', focus=False)

    menu_command(w, 0, 'AddFiles to BurnList')
    if not wait_until(dialog_ready, 20, 0.3):
        fail('the menu item opened no file dialog: %r' % w.texts()[-40:])
    # The folder first (Return goes into it: its "Look in" shows it), then the two files by name.
    type_into_dialog(ctx.media + '/')

    def dialog_shows(text):
        return any(text in texts_of(dialog) for dialog in w.nodes(lambda n: n.getRoleName() == 'dialog'))

    if not wait_until(lambda: dialog_shows(ctx.media) and dialog_ready(), 20, 0.3):
        fail('the add dialog does not show the media folder: %r' % w.texts()[-60:])
    type_into_dialog(' '.join('"%s"' % os.path.basename(p) for p in audio))
    names = [os.path.basename(p) for p in audio]
    expected_rows = [names[0], os.path.basename(lyrics), names[1]]
    rows = burn_list_rows(w, expected_rows)
    if rows is None or sorted(rows) != sorted(expected_rows):
        fail('after the add dialog the burn list shows %r, expected %r; open dialogs: %r' % (
            rows, expected_rows, w.messages()[-60:]) + '; the window: %r' % w.texts()[60:])

    target = os.path.join(ctx.work, 'images', 'backup')
    os.makedirs(os.path.dirname(target))
    menu_command(w, 2, 'BuildISOImageFile')
    if not wait_until(dialog_ready, 20, 0.3):
        fail('the menu item opened no save dialog: %r' % w.texts()[-40:])
    type_into_dialog(target)
    lines = wait_for_job_end(w, 'Building ISO image file. Start.')
    done = [line for line in lines if line.startswith('Writing done')]
    if len(done) != 1 or not done[0].startswith('Writing done. Elapsed time: '):
        fail('the image build ended with %r; the messages: %r' % (done, lines))
    if 'The disc tray is ejected.' in lines:
        fail('building an image file opened the tray: %r' % lines)
    image = target + '.iso'
    if not os.path.isfile(image):
        fail('no image file %s; the images folder holds %r' % (image, os.listdir(os.path.dirname(target))))
    quit_window(w)
    expected = contents_by_name([audio[0], lyrics, audio[1]])
    expect_same_files(iso_readers_view(image, ctx.work), expected, LABEL)
    return 'the image file holds %r with the label %s in pycdlib, xorriso and 7z' % (sorted(expected), LABEL)


CASES = {'burn': case_burn, 'image': case_image}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        print(__doc__)
        sys.exit(2)
    program, drive_tool, case = sys.argv[1:]
    for tool in ('xorriso', '7z', 'xdotool', 'Xvfb'):
        if shutil.which(tool) is None:
            print('SKIP: %s is not installed' % tool)
            sys.exit(SKIP)
    run_case(CASES[case], lambda work: Context(program, drive_tool, work), 'sorvin-burner-')

main()
