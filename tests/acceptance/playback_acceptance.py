#!/usr/bin/python3
"""Playback through the real sound path: the window under Xvfb with the test script's sound server, started
as `sorvin LIST.slist` with its settings file already written (no first-run dialog), driven by keys
(xdotool), what it plays captured from play.monitor and each entry found by its own tone (numpy FFT).

usage: playback_acceptance.py SORVIN SORVIN_PIPE SOURCE_DIR CASE    (run inside dbus-run-session)
cases:
  order         one entry per format and route (wav mp3 wma ogg flac wv tta mpc m4a aac ape, a CD track of a
                virtual drive, a .mid) plays in list order, each at its own frequency, then the player stops
  repeat        Ctrl+R from rest switches repeat on and plays: the list starts again after its last entry
  pause         Ctrl+B silences within 0.5 s and Ctrl+P resumes where it paused (a file of frequency steps)
  random        with random on, Ctrl+P while an entry plays never sounds two entries at once
  decoded       the decode route's WAV equals the reference decoder's PCM and is gone when the next entry
                starts and after Stop
  media-keys    the media keys: next and previous track, play/pause
  lyrics-audio  a .skar beside a WAV and beside an .ogg: each piece highlighted within 50 ms of the tone
                change that starts it in the capture
  lyrics-pause  a .skar beside a WAV paused and played again four times: each piece still within 50 ms
  lyrics-kar    a .kar: each syllable highlighted within 50 ms of the note that starts it in the capture
  tray          ejecting a virtual drive removes only its CD rows and empties it; closing brings it back
  volume        the play volume bar scales a file entry and steps a CD track's level; an equaliser bar
                changes its band as the equaliser's reference design says
  ogg-rates     eight Ogg entries of rates 8,000 to 48,000 Hz and 1, 2 or 6 channels, three times through with
                repeat on: each entry heard whole (>= 99 % of it, up to within 20 ms of its end)
  mixed-rates   WAV at 8,000 to 96,000 Hz, FLAC, a CD track, MIDI, MP3 and Ogg in one list, each heard whole
  aac-list      30 short M4A and raw AAC entries in a row: none falls silent for more than 20 ms inside itself
Every case skips (status 77) outside the test script's sound server. Every wait is bounded.
"""
import glob
import os
import shutil
import subprocess
import sys
import threading
import time

import numpy as np

from window_harness import (RATE, Drives, Window, cd_row, fail, item_names, memo_reader, midi_note_freq, run_case,
                            tone, wait_until, write_midi, write_playlist, write_settings, write_wav)

# ---------------------------------------------------------------------------------------------------------
# Fixtures: tones, encoded by the formats' own tools.

def steps(freqs, seconds_each):
    return np.concatenate([tone(f, seconds_each) for f in freqs])


def run_tool(args):
    done = subprocess.run(args, capture_output=True, timeout=120)
    if done.returncode != 0:
        fail('%s failed: %s' % (' '.join(args), done.stderr.decode(errors='replace')[-400:]))


def encode(folder, name, signal, fmt, pipe):
    """The file NAME.FMT in folder holding signal, written by the format's reference encoder."""
    source = os.path.join(folder, name + '_source.wav')
    write_wav(source, signal)
    target = os.path.join(folder, name + '.' + fmt)
    ff = ['ffmpeg', '-v', 'error', '-y', '-i', source]
    commands = {
        'wav': None,
        'mp3': ['lame', '--quiet', '-b', '192', source, target],
        'wma': ff + ['-c:a', 'wmav2', '-b:a', '128k', target],
        'ogg': ['oggenc', '-Q', '-o', target, source],
        'flac': ['flac', '-s', '-f', '-o', target, source],
        'wv': ['wavpack', '-q', '-y', source, '-o', target],
        'tta': ff + ['-c:a', 'tta', target],
        'mpc': ['mpcenc', '--silent', '--overwrite', source, target],
        'm4a': ff + ['-c:a', 'aac', '-b:a', '160k', target],
        'aac': ff + ['-c:a', 'aac', '-b:a', '160k', '-f', 'adts', target],
        'ape': [pipe, 'convert', source, target],
    }
    if fmt == 'wav':
        os.rename(source, target)
        return target
    run_tool(commands[fmt])
    os.remove(source)
    return target


def ogg_packet_count(path):
    """Packets of an Ogg file as a packet reader counts them (the sound checker of the tool tests)."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
    import sound_check
    return sound_check.packet_count(path)


# ---------------------------------------------------------------------------------------------------------
# The capture of play.monitor, kept with the arrival time of every chunk so that key presses and screen
# reads can be placed on its time line.

class Capture:
    def __init__(self):
        self.proc = subprocess.Popen(['parecord', '--device=play.monitor', '--raw', '--format=s16le',
                                      '--rate=%d' % RATE, '--channels=1', '--latency-msec=20'],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.data = bytearray()
        self.marks = [(time.monotonic(), 0)]
        self.lock = threading.Lock()
        self.rms = self.peak = np.zeros(0)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(8192)
            if not chunk:
                return
            with self.lock:
                self.data += chunk
                self.marks.append((time.monotonic(), len(self.data) // 2))

    def samples(self):
        with self.lock:
            n = len(self.data) // 2
            return np.frombuffer(bytes(self.data[:2 * n]), dtype='<i2').astype(np.float64) / 32768.0

    def labels(self, freqs, since=0):
        """labels() of the capture so far, from the window that holds sample since; computed once per
        window."""
        done = len(self.rms) * HOP
        with self.lock:
            tail = bytes(self.data[2 * done:len(self.data) // 2 * 2])
        signal = np.frombuffer(tail, dtype='<i2').astype(np.float64) / 32768.0
        if len(signal) >= WINDOW:
            rms, peak = peaks(signal)
            self.rms = np.concatenate([self.rms, rms])
            self.peak = np.concatenate([self.peak, peak])
        return label_peaks(self.rms, self.peak, freqs)[int(since) // HOP:]

    def heard_seconds(self, freqs, label=None, since=0):
        found = self.labels(freqs, since)
        return (found >= 0 if label is None else found == label).sum() * HOP / RATE

    def sample_at(self, t):
        with self.lock:
            times, counts = zip(*self.marks)
        return float(np.interp(t, times, counts))

    def played_time(self, sample):
        """When sample was played: every later chunk arrived at its mark, so sample was there its distance in
        samples before that; the earliest such bound (a late read only makes its bound later)."""
        with self.lock:
            later = [(t, n) for t, n in self.marks if n >= sample][:200]
        if not later:
            fail('the capture has not reached sample %d' % sample)
        return min(t - (n - sample) / RATE for t, n in later)

    def time_at(self, sample):
        with self.lock:
            times, counts = zip(*self.marks)
        return float(np.interp(sample, counts, times))

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


WINDOW = 2048
HOP = 1024
SILENCE_RMS = 0.003  # about -50 dB of full scale
FFT_POINTS = 8192


def frames(signal):
    count = max(0, (len(signal) - WINDOW) // HOP + 1)
    index = np.arange(WINDOW)[None, :] + HOP * np.arange(count)[:, None]
    return signal[index] if count else np.zeros((0, WINDOW))


def spectra(signal):
    """Per window of the signal: rms and magnitude spectrum (Hann, padded); and the bin width."""
    f = frames(signal)
    rms = np.sqrt(np.mean(f ** 2, axis=1))
    mags = np.abs(np.fft.rfft(f * np.hanning(WINDOW)[None, :], n=FFT_POINTS, axis=1))
    return rms, mags, RATE / FFT_POINTS


def level_at(mags, bin_width, freq):
    centre = int(round(freq / bin_width))
    return mags[:, max(0, centre - 3):centre + 4].max(axis=1)


def levels_of(signal, freqs, block=256):
    """Per window: rms, and the level at each of freqs (one column each); computed block by block."""
    rms, levels = [], []
    step = block * HOP
    for start in range(0, max(0, len(signal) - WINDOW) + 1, step):
        r, mags, bin_width = spectra(signal[start:start + step + WINDOW - HOP])
        rms.append(r)
        levels.append(np.stack([level_at(mags, bin_width, f) for f in freqs], axis=1))
    if not rms:
        return np.zeros(0), np.zeros((0, len(freqs)))
    return np.concatenate(rms), np.concatenate(levels)


def peaks(signal):
    """Per window: rms and the frequency of the strongest peak."""
    rms, mags, bin_width = spectra(signal)
    if len(rms) == 0:
        return rms, rms
    return rms, (np.argmax(mags[:, 5:], axis=1) + 5) * bin_width


def label_peaks(rms, peak_freq, freqs):
    """Per window: the index of the known frequency that holds the strongest peak (within 3 %), -1 for
    silence, -2 for a sound of no known frequency."""
    out = np.full(len(rms), -2)
    for i, f in enumerate(freqs):
        out[np.abs(peak_freq - f) <= 0.03 * f] = i
    out[rms < SILENCE_RMS] = -1
    return out


def labels(signal, freqs):
    return label_peaks(*peaks(signal), freqs)


def runs(window_labels, min_windows=5):
    """(label, first window, window count) of the runs of one label, short runs dropped."""
    result = []
    start = 0
    for i in range(1, len(window_labels) + 1):
        if i == len(window_labels) or window_labels[i] != window_labels[start]:
            if i - start >= min_windows:  # shorter: a click or a dropout inside a run
                if result and result[-1][0] == window_labels[start]:
                    label, first, _ = result[-1]
                    result[-1] = (label, first, i - first)
                else:
                    result.append((int(window_labels[start]), start, i - start))
            start = i
    return result


def seconds(windows):
    return windows * HOP / RATE


def heard(window_labels, min_windows=5):
    """The runs of known tones, in order: (label, start s, length s)."""
    return [(label, seconds(first), seconds(count)) for label, first, count in runs(window_labels, min_windows)
            if label >= 0]


def describe(found, names):
    return ', '.join('%s@%.1fs/%.1fs' % (names[label], start, length) for label, start, length in found)


# ---------------------------------------------------------------------------------------------------------
# The window.


def last_silence_after_sound(capture, freqs, quiet_seconds):
    """True once something was heard and the capture has been silent for quiet_seconds since."""
    sounding = np.nonzero(capture.labels(freqs) != -1)[0]
    return len(sounding) > 0 and seconds(len(capture.rms) - 1 - sounding[-1]) >= quiet_seconds


# ---------------------------------------------------------------------------------------------------------
# The cases. Each gets (context) and returns a line for the log; a fault fails, a missing feature skips.

class Context:
    def __init__(self, program, pipe, source_dir, work):
        self.program, self.pipe, self.source_dir, self.work = program, pipe, source_dir, work
        self.media = os.path.join(work, 'media')
        self.public = os.path.join(work, 'public')
        os.makedirs(self.media)
        os.makedirs(self.public)
        self.drives = Drives(work)
        self.capture = None
        self.window = None

    def start(self, rows, **settings):
        playlist = os.path.join(self.media, 'list.slist')
        write_playlist(playlist, rows)
        write_settings(self.public, 0, **settings)
        if self.drives.count + self.drives.physical == 0:
            self.drives.add([])  # without an optical drive the program does not start
        self.capture = Capture()
        self.window = Window(self.program, self.work, playlist)
        return self.window

    def finish(self):
        if self.window is not None:
            self.window.close()
        if self.capture is not None:
            self.capture.stop()
        self.window = self.capture = None



# One frequency per format; none is a harmonic of another within the detector's 3 %, nor of the MIDI note.
# The CD track and the MIDI song stand among the files, so that each route's end has to start the next entry.
ORDER = [('wav', 350.0), ('cd', 1310.0), ('mp3', 430.0), ('wma', 510.0), ('ogg', 590.0), ('flac', 670.0),
         ('mid', None), ('wv', 750.0), ('tta', 830.0), ('mpc', 910.0), ('m4a', 990.0), ('aac', 1150.0),
         ('ape', 1230.0)]
MIDI_NOTE = 84  # 1046.5 Hz
ENTRY_SECONDS = {'ogg': 3.0}  # an Ogg file needs 100 packets to play


def make_entry(ctx, fmt, freq, seconds_long=None, name=None):
    """A playlist row holding freq in format fmt ('cd': a track of a new virtual drive, 'mid': a note)."""
    length = seconds_long or ENTRY_SECONDS.get(fmt, 2.5)
    name = name or 'tone_%s' % fmt
    if fmt == 'cd':
        index, letter = ctx.drives.add([tone(freq, length)])
        return cd_row(letter, index, 1)
    if fmt == 'mid':
        beats = int(length * 2)  # 120 beats a minute
        path = os.path.join(ctx.media, name + '.mid')
        write_midi(path, [(0, 480 * beats, MIDI_NOTE)])
        return (path, 'None')
    return (encode(ctx.media, name, tone(freq, length), fmt, ctx.pipe), 'None')


def case_order(ctx):
    entries = [(fmt, midi_note_freq(MIDI_NOTE) if fmt == 'mid' else freq) for fmt, freq in ORDER]
    rows = [make_entry(ctx, fmt, freq) for fmt, freq in entries]
    freqs = [f for _, f in entries]
    names = [fmt for fmt, _ in entries]
    w = ctx.start(rows)
    w.key('ctrl+p')
    budget = sum(ENTRY_SECONDS.get(fmt, 2.5) + 2.0 for fmt, _ in entries) + 20
    # until the last entry has sounded and 4 s of silence followed, or 10 s of silence (a start failed)
    wait_until(lambda: last_silence_after_sound(ctx.capture, freqs, 10.0) or
               (last_silence_after_sound(ctx.capture, freqs, 4.0) and
                [label for label, _, _ in heard(ctx.capture.labels(freqs))][-1:] == [len(entries) - 1]),
               budget, 0.5)
    w.alive()
    found = heard(ctx.capture.labels(freqs))
    order = [label for label, _, _ in found]
    if order != list(range(len(entries))):
        fail('heard %s; expected each of %s once, in that order; messages shown: %r' %
             (describe(found, names), names, w.messages()))
    for label, _, length in found:
        expected = ENTRY_SECONDS.get(names[label], 2.5)
        if length < 0.94 * expected:  # the end too: nothing of an entry is cut when the next one starts
            fail('%s sounded %.2f s of its %.1f s' % (names[label], length, expected))
    if not last_silence_after_sound(ctx.capture, freqs, 4.0):
        fail('the player did not stop after the last entry: %s' % describe(found, names))
    return 'heard in order: %s' % describe(found, names)


def case_repeat(ctx):
    entries = [('wav', 440.0), ('flac', 660.0)]
    rows = [make_entry(ctx, fmt, freq, 2.5) for fmt, freq in entries]
    freqs = [f for _, f in entries]
    names = [fmt for fmt, _ in entries]
    w = ctx.start(rows)
    w.key('ctrl+r')  # repeat on, and Play
    wait_until(lambda: [l for l, _, _ in heard(ctx.capture.labels(freqs))][:3] == [0, 1, 0], 30, 0.3)
    stop_at = w.key('ctrl+s')
    found = heard(ctx.capture.labels(freqs))
    if [label for label, _, _ in found][:3] != [0, 1, 0]:
        fail('heard %s; expected wav, flac, then wav again' % describe(found, names))
    time.sleep(1.5)
    window_labels = ctx.capture.labels(freqs)
    after = window_labels[int(ctx.capture.sample_at(stop_at + 0.5) // HOP):]
    if (after != -1).any():
        fail('still sounding after Stop: %s' % describe(heard(window_labels), names))
    return 'heard %s, silent after Stop' % describe(found, names)


# Pause: an entry of frequency steps, so the sound after Play tells where it went on. The Ogg player counts
# its first 98 packets as position 0, where Pause is refused: that entry pauses later.
# Long enough that a late key press on a busy machine still falls inside the route's pause guard.
PAUSE_ROUTES = [('wav', 10, 1.2), ('ogg', 12, 3.0), ('cd', 10, 1.2), ('mid', 10, 1.2)]  # steps of 0.5 s, heard before
STEP_FREQS = [500.0, 600.0, 700.0, 800.0, 900.0, 1000.0, 1100.0, 1200.0, 1300.0, 1400.0, 1500.0, 1600.0]
STEP_NOTES = [72, 74, 76, 77, 79, 81, 83, 84, 86, 88]


def step_entry(ctx, fmt, count):
    """A playlist row of count steps of 0.5 s, and the steps' frequencies."""
    if fmt == 'mid':
        path = os.path.join(ctx.media, 'steps.mid')
        write_midi(path, [(480 * k, 480, note) for k, note in enumerate(STEP_NOTES[:count])])
        return (path, 'None'), [midi_note_freq(n) for n in STEP_NOTES[:count]]
    freqs = STEP_FREQS[:count]
    if fmt == 'cd':
        index, letter = ctx.drives.add([steps(freqs, 0.5)])
        return cd_row(letter, index, 1), freqs
    return (encode(ctx.media, 'steps_' + fmt, steps(freqs, 0.5), fmt, ctx.pipe), 'None'), freqs


def case_pause(ctx):
    results = []
    for fmt, count, before in PAUSE_ROUTES:
        row, freqs = step_entry(ctx, fmt, count)
        w = ctx.start([row])
        w.key('ctrl+p')
        wait_until(lambda: ctx.capture.heard_seconds(freqs) >= before, 15, 0.05)
        paused_at = w.key('ctrl+b')
        time.sleep(1.5)
        resumed_at = w.key('ctrl+p')
        wait_until(lambda: last_silence_after_sound(ctx.capture, freqs, 1.5) and
                   ctx.capture.sample_at(time.monotonic()) > ctx.capture.sample_at(resumed_at) + RATE, 15, 0.2)
        w.key('ctrl+s')
        window_labels = ctx.capture.labels(freqs)
        p = int(ctx.capture.sample_at(paused_at) // HOP)
        r = int(ctx.capture.sample_at(resumed_at) // HOP)
        # Silent from 0.5 s after Pause up to the windows that reach past Play: a window holds WINDOW samples
        # from its start, and the capture's time line is good to about a chunk, so a route that resumes at
        # once is heard in the last windows before the key's own.
        quiet_from = p + int(0.5 * RATE / HOP) + 1
        quiet_to = r - WINDOW // HOP
        if (window_labels[quiet_from:quiet_to] != -1).any():
            noisy = np.nonzero(window_labels[p:quiet_to] != -1)[0]
            fail('%s: sound %.2f s after Pause (Play %.2f s after it)' % (fmt, seconds(noisy[-1]), seconds(r - p)))
        before_runs = heard(window_labels[:p])
        after_runs = heard(window_labels[r:])
        if not before_runs or not after_runs:
            fail('%s: heard %s before Pause and %s after Play' % (fmt, before_runs, after_runs))
        last_before, first_after = before_runs[-1][0], after_runs[0][0]
        total = (window_labels >= 0).sum() * HOP / RATE
        # Play goes on where the sound stopped: in the step heard last, or the next one when it paused at a
        # step's end; and no more than a second of the entry is missed in all.
        if first_after not in (last_before, last_before + 1) or abs(total - 0.5 * count) > 1.0:
            fail('%s: paused at step %d, went on at step %d; %.2f s of %.1f s heard' %
                 (fmt, last_before, first_after, total, 0.5 * count))
        results.append('%s paused at step %d, resumed at %d, %.2f s heard' % (fmt, last_before, first_after, total))
        ctx.finish()
    return '; '.join(results)


def case_random(ctx):
    entries = [('wav', 450.0), ('ogg', 610.0), ('cd', 770.0)]
    entries.append(('mid', midi_note_freq(MIDI_NOTE)))
    rows = [make_entry(ctx, fmt, freq, 6.0) for fmt, freq in entries]
    freqs = [f for _, f in entries]
    names = [fmt for fmt, _ in entries]
    w = ctx.start(rows, random=True)
    presses = 0
    for _ in range(6):
        mark = ctx.capture.sample_at(time.monotonic())
        w.key('ctrl+p')
        presses += 1
        wait_until(lambda: ctx.capture.heard_seconds(freqs, since=mark) >= 1.0, 15, 0.1)
    time.sleep(0.5)
    w.key('ctrl+s')
    time.sleep(0.5)
    signal = ctx.capture.samples()
    n = len(freqs)
    rms, all_levels = levels_of(signal, freqs + [f - 60 for f in freqs] + [f + 60 for f in freqs])
    levels, beside = all_levels[:, :n], np.maximum(all_levels[:, n:2 * n], all_levels[:, 2 * n:])
    strongest = np.argmax(levels, axis=1)
    sounding = rms >= SILENCE_RMS
    # An entry sounds in a window when its tone stands at a quarter of its usual level or more, 20 dB
    # above its neighbourhood: a click where a route stops spreads over every frequency, a tone does not.
    usual = [np.median(levels[sounding & (strongest == k), k]) if (sounding & (strongest == k)).any() else np.inf
             for k in range(n)]
    present = sounding[:, None] & (levels > 0.25 * np.array(usual)[None, :]) & (levels > 10 * beside)
    overlap = np.nonzero(present.sum(axis=1) >= 2)[0]
    if len(overlap):
        i = overlap[0]
        both = [names[k] for k in np.nonzero(present[i])[0]]
        fail('two entries at once at %.2f s: %s' % (seconds(i), ' and '.join(both)))
    found = heard(labels(signal, freqs))
    if len(found) < 3:
        fail('random Play did not replace the playing entry: %s' % describe(found, names))
    return '%d random starts, heard %s, never two at once' % (presses, describe(found, names))


def case_media_keys(ctx):
    entries = [('wav', 470.0), ('wav', 690.0), ('wav', 910.0)]
    rows = [make_entry(ctx, fmt, freq, 5.0, name='tone_%d' % freq) for fmt, freq in entries]
    freqs = [f for _, f in entries]
    names = ['%d Hz' % f for f in freqs]
    w = ctx.start(rows)

    def sounding_for(label, secs, mark):
        return wait_until(lambda: ctx.capture.heard_seconds(freqs, label, mark) >= secs,
                          15, 0.1)

    w.key('ctrl+p')
    sounding_for(0, 1.0, 0)
    mark = ctx.capture.sample_at(time.monotonic())
    w.key('XF86AudioNext')
    if not sounding_for(1, 1.0, mark):
        fail('media next: heard %s' % describe(heard(ctx.capture.labels(freqs)), names))
    mark = ctx.capture.sample_at(time.monotonic())
    w.key('XF86AudioPrev')
    if not sounding_for(0, 1.0, mark):
        fail('media previous: heard %s' % describe(heard(ctx.capture.labels(freqs)), names))
    paused_at = w.key('XF86AudioPlay')
    time.sleep(1.2)
    resumed_at = w.key('XF86AudioPlay')
    mark = ctx.capture.sample_at(time.monotonic())
    resumed = sounding_for(0, 0.5, mark)
    w.key('ctrl+s')
    window_labels = ctx.capture.labels(freqs)
    p = int(ctx.capture.sample_at(paused_at + 0.6) // HOP)
    r = int(ctx.capture.sample_at(resumed_at) // HOP)
    if (window_labels[p:r] != -1).any():
        fail('media play/pause did not pause: %s' % describe(heard(window_labels), names))
    if not resumed:
        fail('media play/pause did not resume: %s' % describe(heard(window_labels), names))
    return 'next, previous, pause and resume by media keys: %s' % describe(heard(window_labels), names)


# The decode route's WAV ----------------------------------------------------------------------------------

DECODED = [('flac', 380.0), ('wv', 460.0), ('tta', 540.0), ('mpc', 620.0), ('m4a', 700.0), ('aac', 780.0),
           ('ape', 860.0)]


def reference_pcm(path, fmt, work):
    """Interleaved 16-bit samples of path as the format's reference decoder gives them."""
    out = os.path.join(work, 'reference.wav')
    tools = {'flac': ['flac', '-s', '-d', '-f', '-o', out, path],
             'wv': ['wvunpack', '-q', '-y', path, '-o', out],
             'mpc': ['mpcdec', path, out]}
    run_tool(tools.get(fmt, ['ffmpeg', '-v', 'error', '-y', '-i', path, '-c:a', 'pcm_s16le', out]))
    pcm = wav_pcm(open(out, 'rb').read())
    os.remove(out)
    return pcm


def wav_pcm(data):
    """The data chunk of a RIFF WAV as 16-bit samples (whatever its format chunk's layout)."""
    offset = 12
    while offset + 8 <= len(data):
        name, size = data[offset:offset + 4], int.from_bytes(data[offset + 4:offset + 8], 'little')
        if name == b'data':
            body = data[offset + 8:offset + 8 + size]
            return np.frombuffer(body[:len(body) // 2 * 2], dtype='<i2').astype(np.int32)
        offset += 8 + size + (size & 1)
    fail('no data chunk in a decoded WAV')


def same_pcm(ours, reference, lossy):
    """Lossless formats must match to the sample; Musepack's float output may round either way (one step);
    AAC decoders differ in rounding and in the priming samples they keep, so there the best alignment
    within 2048 frames must correlate to 0.999."""
    if lossy == 'rounding':  # a float decoder: the same samples, rounded either way
        return len(ours) == len(reference) and bool((np.abs(ours - reference) <= 1).all()), 0
    if not lossy:
        return len(ours) == len(reference) and bool((ours == reference).all()), 0
    best = None
    for lag in range(-4096, 4097, 2):
        a = ours[max(0, lag):].astype(np.float64)
        b = reference[max(0, -lag):].astype(np.float64)
        n = min(len(a), len(b), 32768)
        if n < 8192:
            continue
        corr = float(np.dot(a[:n], b[:n]) / (np.linalg.norm(a[:n]) * np.linalg.norm(b[:n]) + 1e-9))
        if best is None or corr > best[0]:
            best = (corr, lag)
    return best is not None and best[0] >= 0.999, best[1] if best else 0


def decoded_files(ctx):
    return sorted(glob.glob(os.path.join(ctx.work, 'runtime', '**', 'Sorvin4Play*.wav'), recursive=True))


def case_decoded(ctx):
    rows = [make_entry(ctx, fmt, freq) for fmt, freq in DECODED] + [make_entry(ctx, 'wav', 940.0)]
    freqs = [f for _, f in DECODED] + [940.0]
    names = [fmt for fmt, _ in DECODED] + ['wav']
    w = ctx.start(rows)
    w.key('ctrl+p')
    checked = []
    for index, (fmt, _) in enumerate(DECODED):
        if not wait_until(lambda: ctx.capture.heard_seconds(freqs, index) >= 0.5, 20, 0.1):
            fail('%s never sounded: heard %s; messages shown: %r' %
                 (fmt, describe(heard(ctx.capture.labels(freqs)), names), w.messages()))
        files = decoded_files(ctx)
        if len(files) != 1 or not files[0].endswith('Sorvin4Play%d.wav' % index):
            fail('while %s plays the decoded files are %r' % (fmt, files))
        ours = wav_pcm(open(files[0], 'rb').read())
        if os.environ.get('SORVIN_KEEP_WORK') == '1':
            shutil.copy(files[0], os.path.join(ctx.work, 'decoded_' + fmt + '.wav'))
        lossy = {'m4a': True, 'aac': True, 'mpc': 'rounding'}.get(fmt, False)
        equal, lag = same_pcm(ours, reference_pcm(rows[index][0], fmt, ctx.work), lossy)
        if not equal:
            fail('the decoded WAV of the %s entry differs from the reference decoder\'s PCM' % fmt)
        checked.append(fmt if not lag else '%s (%+d samples)' % (fmt, lag // 2))
    wait_until(lambda: ctx.capture.heard_seconds(freqs, len(DECODED)) >= 0.5, 20, 0.1)
    # The last decoded file may stay while an entry of another route plays: the next entry's choice
    # deletes it only when the entry it leaves is not the decoded one.
    left = [f for f in decoded_files(ctx) if not f.endswith('Sorvin4Play%d.wav' % (len(DECODED) - 1))]
    if left:
        fail('decoded files left while the WAV entry plays: %r' % left)
    mark = ctx.capture.sample_at(time.monotonic())
    w.key('ctrl+s')
    time.sleep(1.0)
    if decoded_files(ctx):
        fail('decoded files left after Stop: %r' % decoded_files(ctx))
    # Stop while a decoded entry plays removes its file too.
    w.key('Home')
    w.key('ctrl+p')
    wait_until(lambda: ctx.capture.heard_seconds(freqs, 0, mark) >= 0.5, 20, 0.1)
    had = decoded_files(ctx)
    w.key('ctrl+s')
    time.sleep(1.0)
    if not had or decoded_files(ctx):
        fail('Stop while the first entry plays: decoded files %r before, %r after' % (had, decoded_files(ctx)))
    return 'each decoded WAV equals the reference PCM (%s); gone at the next entry and after Stop' % (
        ', '.join(checked))


# Lyrics ------------------------------------------------------------------------------------------------

def watch_selection(w, marker, seconds):
    """Polls the lyrics memo's selection for seconds; returns [(time, start, end, uncertainty)] of every change
    to a new non-empty selection. A change came after the read before it began (that read still found the old
    selection) and before the read that found it ended: time is the middle of that span, uncertainty half its
    length. Nothing else runs meanwhile, so reads follow one another closely."""
    find = memo_reader(w, marker)
    text = wait_until(find, 10, 0.05)
    if text is None:
        fail('no lyrics text "%s" in the window; texts: %r' % (marker, w.texts()[:60]))
    seen = []
    deadline = time.monotonic() + seconds
    previous_began = None
    while time.monotonic() < deadline:
        began = time.monotonic()
        try:
            selection = text.getSelection(0) if text.getNSelections() > 0 else None
        except Exception:
            found = find()  # the memo was rebuilt
            text = found if found is not None else text
            previous_began = None
            continue
        ended = time.monotonic()
        if selection is not None and selection[1] > selection[0] and (not seen or seen[-1][1:3] != selection):
            if previous_began is None:
                fail('the first read of the memo already found the selection %r' % (selection,))
            seen.append(((previous_began + ended) / 2, selection[0], selection[1], (ended - previous_began) / 2))
        previous_began = began
        time.sleep(0.005)
    return seen


def utf16_units(text):
    return len(text.encode('utf-16-le')) // 2


def view_ranges(lines, ends):
    """The memo's own selections for pieces ending at the given positions (UTF-16 code units) of the text in
    which a line break counts two; the memo counts a break as one."""
    breaks = []
    position = 0
    for line in lines[:-1]:
        position += utf16_units(line)
        breaks.append(position)  # the break's first of two characters
        position += 2

    def view(model):
        return model - sum(1 for b in breaks if b + 2 <= model) - sum(1 for b in breaks if b + 1 == model)

    ranges, start = [], 0
    for end in ends:
        ranges.append((view(start), view(end)))
        start = end
    return ranges


def heterodyne_envelope(signal, freq, first, last):
    """The level of freq in signal[first:last], sample by sample: the signal mixed down by freq and averaged
    over 10 ms, which cancels every other multiple of 100 Hz."""
    part = signal[first:min(len(signal), last)]
    t = (np.arange(len(part)) + first) / RATE
    return np.abs(np.convolve(part * np.exp(-2j * np.pi * freq * t), np.ones(SPAN_AVERAGE) / SPAN_AVERAGE,
                              mode='same'))


def tone_onset(signal, freq, near, level=0.5):
    """The sample where freq's heterodyne envelope first passes level of its plateau, looking from 60 ms
    before sample near; the plateau is its median from 60 ms after near for 140 ms."""
    first = max(0, near - int(0.06 * RATE))
    envelope = heterodyne_envelope(signal, freq, first, near + int(0.2 * RATE))
    plateau = np.median(envelope[int(0.12 * RATE):])
    above = np.nonzero(envelope > level * plateau)[0]
    if len(above) == 0 or plateau < SILENCE_RMS:
        fail('no tone of %.0f Hz near %.2f s of the capture' % (freq, near / RATE))
    return first + int(above[0])


def sound_changes(capture, sequence):
    """When the capture's tone changed to each of sequence[1:], in turn (sequence[0] sounds first; a frequency
    may come back later): the sample of each change (tone_onset), as the time it was played."""
    signal = capture.samples()
    freqs = sorted(set(sequence))
    window_labels = labels(signal, freqs)
    times, at = [], 0
    for k in range(1, len(sequence)):
        later = np.nonzero(window_labels[at // HOP + 1:] == freqs.index(sequence[k]))[0]
        if len(later) == 0:
            fail('the capture never changes to %.0f Hz (change %d): heard %s' %
                 (sequence[k], k, describe(heard(window_labels), ['%.0f Hz' % f for f in freqs])))
        at = tone_onset(signal, sequence[k], (at // HOP + 1 + int(later[0])) * HOP + WINDOW // 2)
        times.append(capture.played_time(at))
    return times


def check_highlights(kind, seen, expected, sound_times, limit=0.05):
    """seen highlights must be the expected selections, each changing within limit seconds of its sound's
    change (within its reading's uncertainty). A reading less certain than limit (a read of the window that a
    busy machine held up) judges nothing; one such piece of a song is let pass."""
    got = [(s, e) for _, s, e, _ in seen]
    if got[:len(expected)] != expected:
        fail('%s: highlighted %r, expected %r' % (kind, got, expected))
    lateness = [(t - sound, u) for (t, _, _, u), sound in zip(seen, sound_times)]
    shown = ', '.join('%+.0f+-%.0f' % (late * 1000, u * 1000) for late, u in lateness)
    unjudged = sum(1 for _, u in lateness if u > limit)
    if unjudged > 1 or any(abs(late) - u > limit for late, u in lateness if u <= limit):
        fail('%s: each highlight changes %s ms from its sound (allowed %.0f ms)' % (kind, shown, limit * 1000))
    return '%s: %d pieces, each highlight changes %s ms from its sound' % (kind, len(expected), shown)


LYRIC_LINES = ['Sing a song of sixpence', 'a pocket full of rye']
LYRIC_PIECES = ['Sing ', 'a song ', 'of sixpence', '\r\na pocket ', 'full of rye']


def lyric_piece_ranges():
    """The memo's selections of LYRIC_PIECES in turn, each ending where the text up to it ends."""
    ends, total = [], 0
    for piece in LYRIC_PIECES:
        total += len(piece)
        ends.append(total)
    return view_ranges(LYRIC_LINES, ends)


def skar_text(samp_count, positions):
    lines = ['Audio lyrics data file', '%d/%d/%d/%d/0/' % (len(LYRIC_LINES), len(LYRIC_PIECES), len(LYRIC_PIECES),
                                                             samp_count)]
    lines += LYRIC_LINES
    for position, piece in zip(positions, LYRIC_PIECES):
        lines += [str(position), piece.replace('\r\n', '  ')]  # only the piece's length counts
    # No final single line: the last piece then stays highlighted (and nothing runs on past it).
    return ''.join(line + '\r\n' for line in lines)


# The tone before the first piece, then one tone per piece: each piece starts where its tone does.
LYRIC_FREQS = [500.0, 700.0, 900.0, 1100.0, 1300.0, 1500.0]


def stepped_tone(changes, frames):
    """frames samples of LYRIC_FREQS in turn, the next one from each of the change samples on; the phase runs
    on through each change, so a lossy encoder finds no click there."""
    freq = np.full(frames, LYRIC_FREQS[0])
    for k, change in enumerate(changes):
        freq[change:] = LYRIC_FREQS[k + 1]
    return 0.3 * np.sin(2 * np.pi * np.cumsum(freq) / RATE)


def ogg_packet_starts(path):
    """The first output frame of each audio packet of an Ogg Vorbis file, by ffprobe (the packets' times after
    the first packet, whose samples only prime the decoder)."""
    done = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'a', '-show_entries', 'packet=pts',
                           '-of', 'csv=p=0', path], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        fail('ffprobe cannot read %s: %s' % (path, done.stderr[-400:]))
    return [int(line.split(',')[0]) for line in done.stdout.split() if line.split(',')[0].lstrip('-').isdigit()]


def lyrics_ogg(ctx, name, targets, length):
    """An Ogg file of the stepped tone whose changes fall on packet starts (moved from targets (s) to the
    nearest start, encoded again until they stay there), and the skar positions of its pieces: a piece shows
    once the window hears the packet that starts with its tone, counted as the player counts (three headers
    first) and compared as the window compares (packet x 1000 + 20000 above the position)."""
    frames = int(length * RATE)
    changes = [int(t * RATE) for t in targets]
    source = os.path.join(ctx.media, name + '_source.wav')
    path = os.path.join(ctx.media, name + '.ogg')
    for _ in range(8):
        write_wav(source, stepped_tone(changes, frames))
        run_tool(['oggenc', '-Q', '-o', path, source])
        starts = ogg_packet_starts(path)
        if all(c in starts for c in changes):
            break
        changes = [min((x for x in starts if x > 0), key=lambda x: abs(x - c)) for c in changes]
    os.remove(source)
    # The encoder cuts short blocks (128 frames) around each change: one that did not land on a start after
    # all is at most that far after the start of its packet.
    firsts = [max(i for i, x in enumerate(starts) if x <= c) for c in changes]
    if any(c - starts[i] > 128 for c, i in zip(changes, firsts)):
        fail('the tone changes %r are far from packet starts of the encoded file' % changes)
    packets = ogg_packet_count(path)
    if packets != len(starts) + 3:
        fail('%d packets counted, ffprobe lists %d audio packets' % (packets, len(starts)))
    positions = [1000 * (i + 4 + 20) - 1 for i in firsts]
    return path, 1000 * (packets - 1), positions  # the player's end index: the last packet's


def case_lyrics_audio(ctx):
    expected = lyric_piece_ranges()
    results = []
    for fmt, length in (('wav', 5.0), ('ogg', 7.0)):
        if fmt == 'wav':
            changes = [int((1.5 + 0.55 * k) * RATE) for k in range(len(LYRIC_PIECES))]  # after the memo is found
            path = os.path.join(ctx.media, 'song_wav.wav')
            write_wav(path, stepped_tone(changes, int(length * RATE)))
            samp_count = int(length * RATE)
            positions = [c - 1 for c in changes]  # a piece shows once the frame after its position is heard
            last = changes[-1] / RATE
        else:
            # The window counts the Ogg player's first 98 packets (2.2 s) as 0: the pieces come later.
            path, samp_count, positions = lyrics_ogg(ctx, 'song_ogg', [2.7 + 0.6 * k for k in range(5)], length)
            last = 2.7 + 0.6 * 4
        with open(path[:-len(fmt) - 1] + '_' + fmt + '.skar', 'w', newline='') as f:
            f.write(skar_text(samp_count, positions))
        w = ctx.start([(path, 'None')])
        ctx.capture.labels(LYRIC_FREQS)  # the analysis catches up with the capture's start before Play
        w.key('ctrl+p')
        seen = watch_selection(w, LYRIC_LINES[0][:12], last + 2.0)
        w.key('ctrl+s')
        results.append(check_highlights(fmt, seen, expected, sound_changes(ctx.capture, LYRIC_FREQS)))
        ctx.finish()
    return '; '.join(results)


def case_lyrics_pause(ctx):
    """A WAV with a .skar paused and played again four times, late in the song: every piece after the pauses is
    still highlighted within 50 ms of its tone (Play goes on where the sound stopped, and the highlight with it;
    a correction of the paused position div 110 would show them a 110th of the position early, 95 ms at 10 s)."""
    expected = lyric_piece_ranges()
    changes = [int((10.0 + 1.2 * k) * RATE) for k in range(len(LYRIC_PIECES))]
    frames = changes[-1] + int(2.0 * RATE)
    path = os.path.join(ctx.media, 'song_wav.wav')
    write_wav(path, stepped_tone(changes, frames))
    with open(os.path.join(ctx.media, 'song_wav_wav.skar'), 'w', newline='') as f:
        f.write(skar_text(frames, [c - 1 for c in changes]))
    w = ctx.start([(path, 'None')])
    ctx.capture.labels(LYRIC_FREQS)
    pause_seconds = 0.7
    # (tone, seconds of it heard): once in the lead before the first piece, then half way through each of the
    # first three pieces, by the capture: well away from every tone change.
    pause_points = [(0, 6.0), (1, 0.5), (2, 0.5), (3, 0.5)]
    pauses = []

    def pause_and_play():
        for tone_index, heard_for in pause_points:
            if not wait_until(lambda: ctx.capture.heard_seconds(LYRIC_FREQS, tone_index) >= heard_for, 30, 0.1):
                return
            paused = w.key('ctrl+b')
            time.sleep(pause_seconds)
            pauses.append((paused, w.key('ctrl+p')))

    keys = threading.Thread(target=pause_and_play, daemon=True)
    w.key('ctrl+p')
    keys.start()
    seen = watch_selection(w, LYRIC_LINES[0][:12],
                           changes[-1] / RATE + len(pause_points) * (pause_seconds + 0.3) + 2.0)
    keys.join(timeout=30)
    w.key('ctrl+s')
    if len(pauses) != len(pause_points):
        fail('paused %d times of %d (the capture did not reach the pieces): heard %s' % (
            len(pauses), len(pause_points),
            describe(heard(ctx.capture.labels(LYRIC_FREQS)), ['%.0f Hz' % f for f in LYRIC_FREQS])))
    result = check_highlights('wav after %d pauses' % len(pauses), seen, expected,
                              sound_changes(ctx.capture, LYRIC_FREQS))
    ctx.finish()
    return result


# Two syllables hold a character outside the Basic Multilingual Plane.
KAR_SYLLABLES = ['Twin', 'kle ', 'twin', 'kle \U0001F31F', 'lit', 'tle ', 'star', '/How ', 'I ', '\U0001F3B5', 'der']


# Two notes in turn, a fifth apart (neither a harmonic of the other), on a piano (sounding at once): each
# syllable starts with its note.
KAR_NOTES = (72, 79)


def case_lyrics_kar(ctx):
    # A tempo change half way makes the times depend on both tempos. The first syllable comes 4.8 s after
    # Play, once the memo is found (a sanitizer build under load takes seconds to show it over AT-SPI).
    lead = 3840
    syllables = [(lead + 360 * k, text) for k, text in enumerate(KAR_SYLLABLES)]
    last_tick = syllables[-1][0] + 960
    starts = [0] + [tick for tick, _ in syllables] + [last_tick]
    notes = [(starts[k], starts[k + 1] - starts[k], KAR_NOTES[k % 2]) for k in range(len(starts) - 1)]
    path = os.path.join(ctx.media, 'song.kar')
    song = write_midi(path, notes, syllables, tempos=((0, 600000), (lead + 1440, 400000)), program=0)
    # Positions in UTF-16 code units, as the memo and its accessible text count them: each emoji is two, and
    # every highlight after one still covers its own syllable.
    rows, row = [], ''
    ends = []
    joined = 0
    for text in KAR_SYLLABLES:
        if text.startswith('/'):
            joined += utf16_units(row) + 2
            rows.append(row)
            row = ''
            text = text[1:]
        row += text
        ends.append(joined + utf16_units(row))
    rows.append(row)
    expected = view_ranges(rows, ends)
    # the memo shows each syllable with what came since the last one, here the row break
    w = ctx.start([(path, 'None')])
    sequence = [midi_note_freq(note) for _, _, note in notes]
    ctx.capture.labels(sequence)  # the analysis catches up with the capture's start before Play
    w.key('ctrl+p')
    seen = watch_selection(w, rows[0][:8], song.length + 1.0)
    w.key('ctrl+s')
    return check_highlights('kar', seen, expected, sound_changes(ctx.capture, sequence))


# Tray -----------------------------------------------------------------------------------------------------

def case_tray(ctx):
    first, first_letter = ctx.drives.add([tone(560.0, 2.5), tone(680.0, 2.5)])
    second, second_letter = ctx.drives.add([tone(800.0, 2.5), tone(920.0, 2.5)])
    wav = make_entry(ctx, 'wav', 440.0)
    rows = [cd_row(first_letter, first, 1), cd_row(second_letter, second, 1), wav,
            cd_row(first_letter, first, 2), cd_row(second_letter, second, 2)]
    shown = ['Drive %s - Track%02d' % (p[0], int(p[8:10])) for p, d in rows if d != 'None']
    wav_name = os.path.basename(wav[0])
    w = ctx.start(rows, cd_index=second, burner_panel=True)
    playlist_rows = lambda: item_names(w.list_with(wav_name)) if w.list_with(wav_name) else []
    before = wait_until(playlist_rows, 10)
    expected_before = [shown[0], shown[1], wav_name, shown[2], shown[3]]
    if before != expected_before:
        fail('playlist shows %r, expected %r' % (before, expected_before))
    w.click('Open tray')
    kept = [shown[0], wav_name, shown[2]]
    after = wait_until(lambda: playlist_rows() if playlist_rows() == kept else None, 10)
    if after != kept:
        fail('after eject the playlist shows %r, expected %r' % (playlist_rows(), kept))

    def messages_end(text):
        messages = w.list_with(text)
        return messages is not None and item_names(messages)[-1:] == [text]

    if not wait_until(lambda: messages_end('The disc tray is ejected.'), 10):
        fail('the message list does not end with "The disc tray is ejected.": %r' % w.texts()[:80])
    # The emptied drive: its track, loaded again from a list file, cannot be shown.
    again = os.path.join(ctx.media, 'again.slist')
    write_playlist(again, [rows[1]])
    w.key('ctrl+l')
    if not wait_until(lambda: w.nodes(lambda n: n.getRoleName() == 'dialog'), 15, 0.3):
        fail('Ctrl+L opened no file dialog')
    time.sleep(1.0)
    w.type_text(again)
    w.key('Return', focus=False)
    reloaded = kept + [shown[1]]
    if not wait_until(lambda: playlist_rows() == reloaded, 10):
        fail('the list file did not load: the playlist shows %r' % playlist_rows())
    w.list_with(wav_name).queryComponent().grabFocus()
    w.key('End')  # the cursor on the ejected drive's track: the entry is shown
    missing = 'The file "Track01.cda" could not be found!'  # an empty drive lists no track files
    if not wait_until(lambda: any(t.startswith(missing) for t in w.messages()), 10, 0.3):
        fail('the reloaded track of the emptied drive showed no "%s": %r' % (missing, w.messages()))
    w.answer(missing, 'OK')
    w.click('Close tray')
    if not wait_until(lambda: messages_end('The disc tray is closed.'), 15):
        fail('the message list does not end with "The disc tray is closed.": %r' % w.texts()[:80])
    freqs = [560.0, 680.0, 800.0, 920.0, 440.0]
    mark = ctx.capture.sample_at(time.monotonic())
    w.key('ctrl+p')
    wait_until(lambda: ctx.capture.heard_seconds(freqs, 2, mark) >= 1.5, 15, 0.2)
    w.key('ctrl+s')
    found = heard(ctx.capture.labels(freqs, mark))
    names = ['%s track 1' % first_letter, '%s track 2' % first_letter, '%s track 1' % second_letter,
             '%s track 2' % second_letter, 'wav']
    if not found or found[0][0] != 2:
        fail('after closing the tray its track played as %s' % describe(found, names))
    return 'eject kept %r; the emptied drive refused its track; after closing it played %s' % (
        kept, describe(found, names))


# Volume and equaliser ------------------------------------------------------------------------------------

def sliders(w, maximum):
    """The window's sliders with this maximum, in the window's order."""
    return [n for n in w.nodes(lambda n: n.getRoleName() == 'slider') if n.queryValue().maximumValue == maximum]


def level_after(ctx, w, change, settle=1.5, span=1.0):
    """RMS of what plays during span seconds, settle seconds after change() (the output's queue plays out
    first)."""
    start = time.monotonic()
    change()
    w.alive()
    time.sleep(settle + span + 0.3)
    first = int(ctx.capture.sample_at(start + settle))
    part = ctx.capture.samples()[first:first + int(span * RATE)]
    if len(part) < span * RATE * 0.9:
        fail('the capture fell behind')
    return float(np.sqrt(np.mean(part ** 2)))


def equaliser_gain(ctx, freq, gains):
    """How much the window's equaliser (41 taps, Hamming window) changes freq when the bands of gains
    (index: gain) leave their rest, from the reference design of the equaliser's own tests."""
    sys.path.insert(0, os.path.join(ctx.source_dir, 'tests', 'audio', 'chain'))
    import eq_reference
    centres = [31.25 * 2 ** k for k in range(10)]

    def response(band_gains):
        taps = eq_reference.eq_taps([[f, g, True] for f, g in zip(centres, band_gains)], 41, 3, 1.0, RATE)
        return abs(np.sum(taps * np.exp(-2j * np.pi * freq / RATE * np.arange(len(taps)))))

    return response([gains.get(k, 1.0) for k in range(10)]) / response([1.0] * 10)


def case_volume(ctx):
    # A 1 kHz tone, the centre of the sixth band: through the file route (mixer, then equaliser) and the CD
    # route (the CD output's own volume steps).
    rows = [make_entry(ctx, 'wav', 1000.0, 9.0), make_entry(ctx, 'cd', 1000.0, 7.0)]
    w = ctx.start(rows)
    volume = [n for n in sliders(w, 10000) if 'PlayVolume' in (n.description or '')]
    bands = sliders(w, 40)
    if len(volume) != 1 or len(bands) != 10:
        fail('found %d play volume bars and %d equaliser bars' % (len(volume), len(bands)))
    set_volume = lambda p: volume[0].queryValue().set_currentValue(float(p))
    w.key('ctrl+p')
    if not wait_until(lambda: ctx.capture.heard_seconds([1000.0]) > 0.3, 15, 0.1):
        fail('the WAV entry did not sound')
    onset = ctx.capture.time_at(np.nonzero(ctx.capture.labels([1000.0]) == 0)[0][0] * HOP)
    results = []

    def expect(what, ratio, low, high):
        results.append('%s %.2f' % (what, ratio))
        if not low <= ratio <= high:
            fail('%s changed the level by %.3f, expected %.2f to %.2f (%s)' % (what, ratio, low, high,
                                                                             ', '.join(results)))

    full = level_after(ctx, w, lambda: None, settle=0.3)  # the settings' bar at 0: gain 1.0
    lower = level_after(ctx, w, lambda: set_volume(6000))  # gain 0.4
    expect('volume 0 -> 6000', lower / full, 0.36, 0.44)
    raised = level_after(ctx, w, lambda: bands[5].queryValue().set_currentValue(0.0))  # the band's gain 4.0
    gain = equaliser_gain(ctx, 1000.0, {5: 4.0})
    expect('band 6 at 0', raised / lower, gain * 0.95, gain * 1.05)
    # The CD track (from about 9.5 s to 16.5 s) plays at bar 6000, -13 dB; the bar at 2000 gives -3 dB.
    time.sleep(max(0.0, onset + 11.0 - time.monotonic()))
    if ctx.capture.heard_seconds([1000.0], since=ctx.capture.sample_at(time.monotonic() - 0.5)) < 0.2:
        fail('the CD track did not follow the WAV entry (%s)' % ', '.join(results))
    quiet = level_after(ctx, w, lambda: None, settle=0.0)
    loud = level_after(ctx, w, lambda: set_volume(2000))
    expect('CD volume 6000 -> 2000', loud / quiet, 10 ** (10 / 20) * 0.85, 10 ** (10 / 20) * 1.15)
    w.key('ctrl+s')
    return '; '.join(results)


# ---------------------------------------------------------------------------------------------------------
# Whole entries: each entry is one tone at a multiple of 100 Hz, so that a heterodyne with a 10 ms average
# (nulls at every multiple of 100 Hz) follows one entry's tone alone at sample level, even when the next
# entry's tone starts at once. An entry's end marker is the time its onset and length give: its tone must
# be heard for at least 99 % of its length and up to within 20 ms of that marker.

SPAN_AVERAGE = RATE // 100  # 10 ms


def sox_tone(path, freq, seconds_long, rate, channels, bits=16):
    """A WAV at rate with channels, every channel the tone (quieter for many channels, so a down-mix
    cannot clip)."""
    gain = '-16' if channels > 2 else '-10'
    run_tool(['sox', '-n', '-r', str(rate), '-c', str(channels), '-b', str(bits), path, 'synth', '%.3f' % seconds_long,
              'sine', '%g' % freq, 'gain', gain])
    return path


def whole_entry(ctx, fmt, freq, seconds_long, rate=44100, channels=2, name=None):
    """A playlist row of one tone: fmt is wav or wav8 (16 or 8 bits at rate/channels), ogg (at rate/channels),
    flac, mp3, cd or mid."""
    if fmt in ('cd', 'mid'):
        return make_entry(ctx, fmt, freq, seconds_long, name)
    name = name or 'tone_%s_%d_%d' % (fmt, rate, channels)
    if fmt in ('wav', 'wav8'):
        return (sox_tone(os.path.join(ctx.media, name + '.wav'), freq, seconds_long, rate, channels,
                         8 if fmt == 'wav8' else 16), 'None')
    source = sox_tone(os.path.join(ctx.media, name + '_source.wav'), freq, seconds_long, rate, channels)
    target = os.path.join(ctx.media, name + '.' + fmt)
    run_tool({'ogg': ['oggenc', '-Q', '-o', target, source],
              'flac': ['flac', '-s', '-f', '-o', target, source],
              'mp3': ['lame', '--quiet', '-b', '192', source, target]}[fmt])
    os.remove(source)
    return (target, 'None')


def tone_span(signal, freq, around, level=0.5):
    """(onset s, end s) of the tone freq inside the capture span around = (start s, end s): where its
    10 ms heterodyne envelope is above `level` of its level in the middle of the span."""
    first = max(0, int(around[0] * RATE))
    envelope = heterodyne_envelope(signal, freq, first, int(around[1] * RATE))
    middle = envelope[len(envelope) // 3: 2 * len(envelope) // 3]
    loud = np.nonzero(envelope > level * np.median(middle))[0]
    if len(loud) == 0:
        return None
    return (first + loud[0]) / RATE, (first + loud[-1]) / RATE


def judge_whole_entries(ctx, found, entries, names):
    """Checks each heard run against its entry (freq, length s, tail allowed): heard >= 99 % of its
    length and up to within 20 ms of its end marker. Returns the worst heard fraction and end error (ms)."""
    signal = ctx.capture.samples()
    worst_fraction, worst_end = 1.0, 0.0
    for index, (label, start, length) in enumerate(found):
        freq, expected, tail = entries[label]
        # The run's own stretch of the capture, half a second on each side where the neighbours allow.
        before = found[index - 1][1] + found[index - 1][2] if index > 0 else 0.0
        after = found[index + 1][1] if index + 1 < len(found) else start + length + 1.0
        # A synthesised note rises over tens of ms (its instrument's attack) and fades after its end: its
        # onset is where it first sounds (a tenth of its level), its end is at least its marker.
        span = tone_span(signal, freq, (max(before, start - 0.5), min(after + 0.05, start + length + 0.5)),
                         0.1 if tail else 0.5)
        if span is None:
            fail('%s (run %d): its tone is not in the capture' % (names[label], index))
        onset, end = span
        heard_for = end - onset
        end_error = (onset + expected) - end  # > 0: the entry ended before its marker
        worst_fraction = min(worst_fraction, heard_for / expected)
        worst_end = max(worst_end, end_error * 1000.0)
        if heard_for < 0.99 * expected or end_error > 0.020 or (not tail and end_error < -0.020):
            fail('%s (run %d at %.2f s): heard %.3f s of %.3f s, its end %.0f ms from its end marker' %
                 (names[label], index, onset, heard_for, expected, -end_error * 1000.0))
    return worst_fraction, worst_end


def play_whole_entries(ctx, entry_kinds, passes, budget):
    """Plays rows made from entry_kinds (fmt, freq, seconds, rate, channels) passes times (with repeat on for more
    than one pass), then judges every run."""
    rows = [whole_entry(ctx, fmt, freq, length, rate, channels) for fmt, freq, length, rate, channels in entry_kinds]
    freqs = [midi_note_freq(MIDI_NOTE) if fmt == 'mid' else freq for fmt, freq, _, _, _ in entry_kinds]
    names = ['%s %d Hz %d ch' % (fmt, rate, channels) for fmt, _, _, rate, channels in entry_kinds]
    entries = [(f, length, fmt == 'mid') for f, (fmt, _, length, _, _) in zip(freqs, entry_kinds)]
    expected = list(range(len(entry_kinds))) * passes
    w = ctx.start(rows, repeat=passes > 1)
    w.key('ctrl+p')

    def played_enough():
        order = [label for label, _, _ in heard(ctx.capture.labels(freqs))]
        if order[:len(expected)] != expected[:len(order)]:
            return True  # out of order: judged below
        # the last entry's run is over once another run follows or the list has gone quiet
        return len(order) > len(expected) or last_silence_after_sound(ctx.capture, freqs, 1.0 if
                                                                    len(order) == len(expected) else 6.0)

    wait_until(played_enough, budget, 0.5)
    w.key('ctrl+s')
    time.sleep(0.5)
    w.alive()
    found = heard(ctx.capture.labels(freqs))[:len(expected)]
    order = [label for label, _, _ in found]
    if order != expected:
        fail('heard %s; expected %s %d time(s) in list order; messages shown: %r' %
             (describe(found, names), [names[i] for i in range(len(entry_kinds))], passes, w.messages()))
    fraction, end = judge_whole_entries(ctx, found, entries, names)
    return 'heard %d entries whole: at least %.1f %% of each, ends at most %.0f ms before their markers' % (
        len(found), fraction * 100.0, max(end, 0.0))


# Eight Ogg entries of mixed rates and channel counts (an Ogg entry needs 100 packets: the lowest rates are
# longer), three times through with repeat on.
OGG_MIX = [('ogg', 500.0, 3.6, 8000, 1), ('ogg', 700.0, 2.6, 48000, 6), ('ogg', 1100.0, 3.0, 11025, 2),
           ('ogg', 1300.0, 2.6, 44100, 1), ('ogg', 1700.0, 2.6, 22050, 6), ('ogg', 1900.0, 3.4, 32000, 2),
           ('ogg', 2300.0, 3.5, 16000, 6), ('ogg', 2900.0, 2.6, 24000, 2)]


def case_ogg_rates(ctx):
    return play_whole_entries(ctx, OGG_MIX, 3, sum(length + 2.0 for _, _, length, _, _ in OGG_MIX) * 3 + 30)


# One list of every rate a WAV entry comes in and of the other routes; the MIDI song between two files.
MIXED = [('wav8', 500.0, 2.0, 8000, 1), ('wav', 700.0, 2.0, 11025, 2), ('wav', 1100.0, 2.0, 22050, 2),
         ('flac', 1300.0, 2.0, 44100, 2), ('wav', 1700.0, 2.0, 44100, 2), ('cd', 1900.0, 2.0, 44100, 2),
         ('wav', 2300.0, 2.0, 96000, 2), ('mid', None, 2.0, 44100, 2), ('mp3', 2900.0, 2.0, 44100, 2),
         ('ogg', 3100.0, 2.6, 44100, 2)]


def case_mixed_rates(ctx):
    return play_whole_entries(ctx, MIXED, 1, sum(length + 2.0 for _, _, length, _, _ in MIXED) + 30)


# A long list of decoded entries ---------------------------------------------------------------------------
# M4A and raw AAC entries in turn, each a tone of its own among four (a neighbour always differs). Inside an
# entry, from where its tone first stands at half its level to where it last does, the capture may not fall
# silent for more than 20 ms: the output must never starve while an entry plays.

AAC_LIST_FREQS = [500.0, 700.0, 1100.0, 1300.0]
DROPOUT_LIMIT = 0.020
DROPOUT_LEVEL = 0.01  # the tones are at 0.3 of full scale


def longest_silence(signal, first, last):
    """(length s, start s) of the longest stretch of samples below DROPOUT_LEVEL in signal[first:last]."""
    quiet = np.abs(signal[first:last]) < DROPOUT_LEVEL
    if not quiet.any():
        return 0.0, first / RATE
    edges = np.diff(np.concatenate([[0], quiet.astype(np.int8), [0]]))
    starts, ends = np.nonzero(edges == 1)[0], np.nonzero(edges == -1)[0]
    longest = int(np.argmax(ends - starts))
    return (ends[longest] - starts[longest]) / RATE, (first + starts[longest]) / RATE


def play_decoded_list(ctx, formats, count, seconds_long):
    """Plays count entries of the given formats in turn; fails on an entry heard out of order or with a
    dropout inside it. Returns (entries, worst dropout s, gaps between entries s)."""
    freqs = AAC_LIST_FREQS
    kinds = [(formats[i % len(formats)], freqs[i % len(freqs)]) for i in range(count)]
    rows = [(encode(ctx.media, 'entry%03d' % i, tone(freq, seconds_long), fmt, ctx.pipe), 'None')
            for i, (fmt, freq) in enumerate(kinds)]
    expected = [i % len(freqs) for i in range(count)]
    w = ctx.start(rows)
    w.key('ctrl+p')

    def merged():
        # A dropout splits an entry's run in two: one entry, judged below.
        out = []
        for label, start, length in heard(ctx.capture.labels(freqs)):
            if out and out[-1][0] == label:
                out[-1] = (label, out[-1][1], start + length - out[-1][1])
            else:
                out.append((label, start, length))
        return out

    wait_until(lambda: len(merged()) >= count and last_silence_after_sound(ctx.capture, freqs, 1.0) or
               last_silence_after_sound(ctx.capture, freqs, 8.0), count * (seconds_long + 3.0) + 30, 0.5)
    w.key('ctrl+s')
    w.alive()
    found = merged()
    if [label for label, _, _ in found] != expected:
        fail('heard %d entries (%s); expected %d in list order; messages shown: %r' %
             (len(found), describe(found, ['%d Hz' % f for f in freqs]), count, w.messages()))
    signal = ctx.capture.samples()
    worst, gaps, previous_end = 0.0, [], None
    for index, (label, start, length) in enumerate(found):
        after = found[index + 1][1] if index + 1 < len(found) else start + length + 1.0
        span = tone_span(signal, freqs[label], (max(0.0, start - 0.3), min(after + 0.05, start + length + 0.3)))
        if span is None:
            fail('entry %d (%s): its tone is not in the capture' % (index, kinds[index][0]))
        onset, end = span
        silence, at = longest_silence(signal, int(onset * RATE), int(end * RATE))
        if silence > DROPOUT_LIMIT:
            fail('entry %d (%s) fell silent for %.0f ms at %.2f s, %.2f s after its start' %
                 (index, kinds[index][0], silence * 1000, at, at - onset))
        worst = max(worst, silence)
        if previous_end is not None:
            gaps.append(onset - previous_end)
        previous_end = end
    return len(found), worst, gaps


def case_aac_list(ctx):
    count, worst, gaps = play_decoded_list(ctx, ['m4a', 'aac'], 30, 1.2)
    return '%d M4A and AAC entries, the longest silence inside one %.1f ms; gaps between them %.0f .. %.0f ms' % (
        count, worst * 1000, min(gaps) * 1000, max(gaps) * 1000)


CASES = {'order': case_order, 'repeat': case_repeat, 'pause': case_pause, 'random': case_random,
         'decoded': case_decoded, 'media-keys': case_media_keys, 'lyrics-audio': case_lyrics_audio,
         'lyrics-pause': case_lyrics_pause, 'lyrics-kar': case_lyrics_kar,
         'tray': case_tray, 'volume': case_volume, 'ogg-rates': case_ogg_rates,
         'mixed-rates': case_mixed_rates, 'aac-list': case_aac_list}


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        print(__doc__)
        sys.exit(2)
    program, pipe, source_dir, case = sys.argv[1:]
    run_case(CASES[case], lambda work: Context(program, pipe, source_dir, work), 'sorvin-playback-')

if __name__ == "__main__":
    main()
