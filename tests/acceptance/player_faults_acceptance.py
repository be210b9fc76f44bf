#!/usr/bin/python3
"""The player when its files change under it or are not what their names say, in the real window under Xvfb with
its sound captured from the test script's sound server (the fixtures and the capture of playback_acceptance.py).

usage: player_faults_acceptance.py SORVIN SORVIN_PIPE SOURCE_DIR CASE    (run inside dbus-run-session)
cases:
  changed-on-disk  a playing WAV cut short, then one overwritten with other bytes: one message box naming it
                   (the boxes counted over the X server), the window's process not busy meanwhile, and after
                   OK the next entry is heard
  next-decoded     ten Next presses 150 ms apart on a list of FLAC entries: the player ends on the tenth entry
                   after the first
  mislabelled      Ogg Vorbis named .mp3, FLAC named .wav and WAV named .m4a play in list order by what they
                   hold; Ogg Opus named .ogg is named with what it holds
  tray-playing     Open tray while a CD track plays: the track stops, the tray opens, its rows leave the list
Every case skips (status 77) outside the test script's sound server. Every wait is bounded.
"""
import os
import sys
import time

from playback_acceptance import Context, describe, encode, heard, last_silence_after_sound, make_entry, run_tool
from window_harness import cd_row, fail, item_names, run_case, tone, wait_until, write_wav


def visible_windows(w):
    """The program's visible top-level windows, as the X server lists them."""
    return w.xdotool(['search', '--onlyvisible', '--pid', str(w.proc.pid)], check=False).split()


def cpu_seconds(pid):
    """User and system time of the process so far (its threads included)."""
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


# ---------------------------------------------------------------------------------------------------------

def cut(path):
    os.truncate(path, 1000)


def overwrite(path):
    with open(path, 'wb') as f:  # as a download that restarts: the file emptied, then other bytes
        f.write(os.urandom(40000))


def case_changed_on_disk(ctx):
    results = []
    for name, change in (('cut', cut), ('overwritten', overwrite)):
        freqs = [440.0, 660.0]
        first = encode(ctx.media, name, tone(freqs[0], 20.0), 'wav', ctx.pipe)
        second = encode(ctx.media, name + '_next', tone(freqs[1], 3.0), 'wav', ctx.pipe)
        w = ctx.start([(first, 'None'), (second, 'None')])
        shown = len(visible_windows(w))
        w.key('ctrl+p')
        if not wait_until(lambda: ctx.capture.heard_seconds(freqs, 0) >= 1.5, 20, 0.1):
            fail('%s: the first entry never sounded; messages shown: %r' % (name, w.messages()))
        change(first)
        # A few seconds with the message up: the boxes are counted by the X server, the process's CPU time read.
        if not wait_until(lambda: len(visible_windows(w)) > shown, 10, 0.1):
            fail('%s: no message box appeared; the window shows %r' % (name, w.texts()[:40]))
        busy_from, counted_from = cpu_seconds(w.proc.pid), time.monotonic()
        most = 0
        while time.monotonic() < counted_from + 3.0:
            most = max(most, len(visible_windows(w)) - shown)
            time.sleep(0.2)
        busy = (cpu_seconds(w.proc.pid) - busy_from) / (time.monotonic() - counted_from)
        if most != 1:
            fail('%s: %d message boxes open at once (one expected): %r' % (name, most, w.messages()[:10]))
        if busy > 0.3:
            fail('%s: the window used %.0f %% of a core while its message was shown' % (name, busy * 100))
        texts = w.messages()
        told = [t for t in texts if t.startswith('Stream read error: %s.wav' % name)]
        if not told or 'changed on disk' not in told[0]:
            fail('%s: the message does not name the file and what happened: %r' % (name, texts))
        mark = ctx.capture.sample_at(time.monotonic())
        w.answer('Stream read error', 'OK')
        if not wait_until(lambda: ctx.capture.heard_seconds(freqs, 1, mark) >= 1.5, 15, 0.1):
            fail('%s: the next entry was not heard after the message: %s; messages: %r' %
                 (name, describe(heard(ctx.capture.labels(freqs)), ['first', 'next']), w.messages()))
        results.append('%s: one box (%s), %.0f %% of a core meanwhile, then the next entry' % (name, told[0], busy * 100))
        ctx.finish()
    return '; '.join(results)


NEXT_FREQS = [400.0 + 90.0 * k for k in range(12)]


def case_next_decoded(ctx):
    rows = [make_entry(ctx, 'flac', f, 8.0, name='entry%02d' % k) for k, f in enumerate(NEXT_FREQS)]
    w = ctx.start(rows)
    w.key('ctrl+p')
    if not wait_until(lambda: ctx.capture.heard_seconds(NEXT_FREQS, 0) >= 0.5, 20, 0.1):
        fail('the first entry never sounded; messages shown: %r' % w.messages())
    for _ in range(10):
        w.key('XF86AudioNext')
        time.sleep(0.15)
    mark = ctx.capture.sample_at(time.monotonic())
    wait_until(lambda: ctx.capture.heard_seconds(NEXT_FREQS, 10, mark) >= 2.0, 30, 0.2)
    time.sleep(1.0)
    w.key('ctrl+s')
    after = heard(ctx.capture.labels(NEXT_FREQS, mark))
    names = ['entry %d' % k for k in range(len(NEXT_FREQS))]
    if not after or after[-1][0] != 10 or any(label != 10 for label, _, length in after if length >= 1.0):
        fail('after ten Next presses heard %s (entry 10 expected); messages shown: %r' %
             (describe(after, names), w.messages()))
    return 'ten Next presses 150 ms apart: heard %s' % describe(heard(ctx.capture.labels(NEXT_FREQS)), names)


def renamed(ctx, fmt, freq, seconds, as_name):
    path = encode(ctx.media, 'src_%s' % fmt, tone(freq, seconds), fmt, ctx.pipe)
    target = os.path.join(ctx.media, as_name)
    os.rename(path, target)
    return (target, 'None')


def case_mislabelled(ctx):
    freqs = [520.0, 640.0, 760.0]
    rows = [renamed(ctx, 'ogg', freqs[0], 3.0, 'vorbis.mp3'), renamed(ctx, 'flac', freqs[1], 2.5, 'flac.wav'),
            renamed(ctx, 'wav', freqs[2], 2.5, 'wave.m4a')]
    source = os.path.join(ctx.media, 'opus_source.wav')
    write_wav(source, tone(880.0, 2.0))
    opus = os.path.join(ctx.media, 'opus.ogg')
    run_tool(['ffmpeg', '-v', 'error', '-y', '-i', source, '-c:a', 'libopus', '-f', 'ogg', opus])
    rows.append((opus, 'None'))
    w = ctx.start(rows)
    w.key('ctrl+p')
    told = 'Invalid file format. The file "opus.ogg" holds Ogg Opus audio'
    wait_until(lambda: any(t.startswith(told) for t in w.messages()) or last_silence_after_sound(ctx.capture, freqs, 8.0),
               40, 0.3)
    found = heard(ctx.capture.labels(freqs))
    names = ['vorbis.mp3', 'flac.wav', 'wave.m4a']
    if [label for label, _, _ in found] != [0, 1, 2]:
        fail('heard %s; expected each mislabelled file in list order; messages shown: %r' %
             (describe(found, names), w.messages()))
    if not any(t.startswith(told) for t in w.messages()):
        fail('the Opus file was not named with what it holds: %r' % w.messages())
    return 'played by what they hold: %s; then "%s"' % (describe(found, names), told)


def case_tray_playing(ctx):
    index, letter = ctx.drives.add([tone(560.0, 8.0), tone(680.0, 8.0)])
    wav = make_entry(ctx, 'wav', 440.0)
    rows = [cd_row(letter, index, 1), wav, cd_row(letter, index, 2)]
    freqs = [560.0, 680.0, 440.0]
    wav_name = os.path.basename(wav[0])
    w = ctx.start(rows, cd_index=index, burner_panel=True)
    w.key('ctrl+p')
    if not wait_until(lambda: ctx.capture.heard_seconds(freqs, 0) >= 1.5, 20, 0.1):
        fail('the CD track never sounded; messages shown: %r' % w.messages())
    opened_at = time.monotonic()
    w.click('Open tray')
    playlist_rows = lambda: item_names(w.list_with(wav_name)) if w.list_with(wav_name) else []
    if not wait_until(lambda: playlist_rows() == [wav_name], 10):
        fail('after Open tray the playlist shows %r' % playlist_rows())
    ejected = lambda: (w.list_with('The disc tray is ejected.') is not None and
                       item_names(w.list_with('The disc tray is ejected.'))[-1:] == ['The disc tray is ejected.'])
    if not wait_until(ejected, 10):
        fail('the message list does not end with "The disc tray is ejected.": %r' % w.texts()[:80])
    time.sleep(1.5)
    labels = ctx.capture.labels(freqs, ctx.capture.sample_at(opened_at + 1.0))
    if (labels != -1).any():
        fail('still sounding a second after Open tray: %s' % describe(heard(labels), ['track 1', 'track 2', 'wav']))
    return 'Open tray during CD play: the track stopped, the tray opened, the list keeps %r' % playlist_rows()


CASES = {'changed-on-disk': case_changed_on_disk, 'next-decoded': case_next_decoded, 'mislabelled': case_mislabelled,
         'tray-playing': case_tray_playing}


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        print(__doc__)
        sys.exit(2)
    program, pipe, source_dir, case = sys.argv[1:]
    run_case(CASES[case], lambda work: Context(program, pipe, source_dir, work), 'sorvin-player-')


if __name__ == '__main__':
    main()
