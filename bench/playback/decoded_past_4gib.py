#!/usr/bin/python3
"""A FLAC entry whose decoded audio passes 4 GiB, played in the window: 192 kHz mono of 3 h 20 min
(4,608,000,000 bytes of PCM) that starts with a 2 s tone, then a WAV entry. The window (under Xvfb, driven by
Ctrl+P) decodes it into its decoded play file and plays it; prints the time from Play to the tone and the
decoded file's size, and fails when the entry is refused, its decoded file is not past 4 GiB, or Stop leaves
the file behind. Needs about 5 GiB of free disk space. Not run by ctest.

usage: decoded_past_4gib.py SORVIN SORVIN_PIPE SOURCE_DIR   (inside the private sound server, see
       decoded_past_4gib.sh)
"""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'acceptance'))
from playback_acceptance import Context, make_entry  # noqa: E402
from window_harness import fail, in_private_session, wait_until  # noqa: E402

RATE = 192000
FRAMES = 2_304_000_000  # 3 h 20 min
TONE = 1000.0


def long_flac(folder):
    """The FLAC file: a sparse WAV (placeholder sizes, the tone, then holes of silence) encoded by flac."""
    wav = os.path.join(folder, 'long_source.wav')
    header = (b'RIFF' + struct.pack('<I', 0xFFFFFFFF) + b'WAVEfmt ' +
              struct.pack('<IHHIIHH', 16, 1, 1, RATE, RATE * 2, 2, 16) + b'data' + struct.pack('<I', 0xFFFFFFFF))
    t = np.arange(2 * RATE) / RATE
    mono = np.round(0.3 * 32767 * np.sin(2 * np.pi * TONE * t)).astype('<i2').tobytes()  # 2 s of the tone
    with open(wav, 'wb') as f:
        f.write(header + mono)
    os.truncate(wav, len(header) + 2 * FRAMES)
    flac = os.path.join(folder, 'long.flac')
    started = time.monotonic()
    done = subprocess.run(['flac', '-s', '-0', '-f', '--ignore-chunk-sizes', '-o', flac, wav], capture_output=True,
                          timeout=1800)
    os.remove(wav)
    if done.returncode != 0:
        fail('flac failed: %s' % done.stderr.decode(errors='replace')[-400:])
    return flac, time.monotonic() - started


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    if os.environ.get('SORVIN_SOUND_SERVER') != '1':
        print('no private sound server: run decoded_past_4gib.sh')
        sys.exit(2)
    in_private_session()
    program, pipe, source_dir = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix='sorvin-long-')
    ctx = Context(program, pipe, source_dir, work)
    try:
        if shutil.disk_usage(work).free < 6 << 30:
            fail('needs 6 GiB of free disk space in %s' % work)
        flac, encoded_in = long_flac(ctx.media)
        rows = [(flac, 'None'), make_entry(ctx, 'wav', 660.0, 2.0)]
        w = ctx.start(rows)
        pressed = w.key('ctrl+p')
        heard = wait_until(lambda: ctx.capture.heard_seconds([TONE, 660.0], 0) >= 0.5 or w.messages(), 900, 0.5)
        if w.messages() or not heard:
            fail('the long FLAC entry did not play: messages %r' % w.messages())
        to_sound = time.monotonic() - pressed
        decoded = glob.glob(os.path.join(work, 'runtime', '**', 'Sorvin4Play*.wav'), recursive=True)
        size = os.path.getsize(decoded[0]) if decoded else 0
        if size <= 4 << 30:
            fail('the decoded play file holds %d bytes, not past 4 GiB: %r' % (size, decoded))
        w.key('ctrl+s')
        time.sleep(1.0)
        left = glob.glob(os.path.join(work, 'runtime', '**', 'Sorvin4Play*.wav'), recursive=True)
        if left:
            fail('decoded files left after Stop: %r' % left)
        print('FLAC of 3 h 20 min at 192 kHz (encoded by flac in %.1f s): Play to sound %.1f s, decoded file %d bytes'
              % (encoded_in, to_sound, size))
    finally:
        ctx.finish()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
