#!/usr/bin/python3
"""The silence between two entries of each playback route, measured from the capture of the private sound
server: the window (under Xvfb, driven by Ctrl+P) plays a list of two entries of one route, each its own
tone, and the gap is the time from the first entry's last sounding sample to the second entry's first.
Also how much of the first entry was heard (a cut end shows there). Each route RUNS times; prints the median
and the range in ms. Not run by ctest.

usage: entry_gap.py SORVIN SORVIN_PIPE SOURCE_DIR [RUNS] [ROUTE...]   (inside the private sound server,
       see entry_gap.sh; routes: wav mp3 ogg flac cd mid)
"""
import os
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'acceptance'))
from playback_acceptance import (HOP, MIDI_NOTE, RATE, Context, heard, last_silence_after_sound,  # noqa: E402
                                 make_entry, midi_note_freq, write_midi)
from window_harness import fail, in_private_session, wait_until  # noqa: E402

ROUTES = ['wav', 'mp3', 'ogg', 'flac', 'cd', 'mid']
SECONDS = {'ogg': 3.0}  # an Ogg entry needs 100 packets
THRESHOLD = 0.01  # the tones are at 0.3 of full scale


def one_gap(program, pipe, source_dir, route):
    """(gap ms, first entry heard s, its length s) of one run."""
    work = tempfile.mkdtemp(prefix='sorvin-gap-')
    ctx = Context(program, pipe, source_dir, work)
    try:
        length = SECONDS.get(route, 2.0)
        if route == 'mid':
            freqs = [midi_note_freq(MIDI_NOTE), midi_note_freq(MIDI_NOTE - 5)]
            rows = [make_entry(ctx, 'mid', None, length, name='first'), make_entry(ctx, 'mid', None, length, 'second')]
            write_midi(rows[1][0], [(0, 480 * int(length * 2), MIDI_NOTE - 5)])
        else:
            freqs = [500.0, 750.0]
            rows = [make_entry(ctx, route, f, length, name='tone%d' % i) for i, f in enumerate(freqs)]
        w = ctx.start(rows)
        w.key('ctrl+p')
        wait_until(lambda: [l for l, _, _ in heard(ctx.capture.labels(freqs))] == [0, 1] and
                   last_silence_after_sound(ctx.capture, freqs, 1.0), 40, 0.3)
        found = heard(ctx.capture.labels(freqs))
        if [label for label, _, _ in found] != [0, 1]:
            fail('%s: heard %r' % (route, found))
        signal = ctx.capture.samples()
        # Between the end of the first tone's run and the start of the second's, at sample level.
        first_end = int((found[0][1] + found[0][2]) * RATE) + HOP
        second_start = int(found[1][1] * RATE)
        loud = np.nonzero(np.abs(signal) > THRESHOLD)[0]
        before = loud[loud < (first_end + second_start) // 2]
        after = loud[loud >= (first_end + second_start) // 2]
        first_heard = (before[-1] - before[0]) / RATE
        if os.environ.get('GAP_DEBUG'):
            print('DEBUG', found, before[0] / RATE, before[-1] / RATE, after[0] / RATE)
            np.save('/tmp/gap_capture_%d.npy' % int(time.time()), signal)
        return (after[0] - before[-1]) * 1000.0 / RATE, first_heard, length
    finally:
        ctx.finish()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        sys.exit(2)
    if os.environ.get('SORVIN_SOUND_SERVER') != '1':
        print('no private sound server: run entry_gap.sh')
        sys.exit(2)
    in_private_session()
    program, pipe, source_dir = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    routes = sys.argv[5:] or ROUTES
    print('%-5s %12s %18s %22s' % ('route', 'gap ms', 'range ms', 'first entry heard s'))
    for route in routes:
        results = [one_gap(program, pipe, source_dir, route) for _ in range(runs)]
        gaps = [g for g, _, _ in results]
        first = min(h for _, h, _ in results)
        print('%-5s %12.0f %8.0f .. %5.0f %14.3f of %.1f' %
              (route, statistics.median(gaps), min(gaps), max(gaps), first, results[0][2]))
        sys.stdout.flush()
        time.sleep(0.5)


if __name__ == '__main__':
    main()
