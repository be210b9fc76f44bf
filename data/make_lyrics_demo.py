#!/usr/bin/python3
"""Writes the lyrics demo into FOLDER: LyricsDemo.wav, a short tune (16-bit mono, 44,100 Hz), and its lyrics
data file LyricsDemo_wav.skar, whose pieces are highlighted as the tune reaches their notes.

usage: make_lyrics_demo.py FOLDER
"""
import math
import os
import struct
import sys
import wave

RATE = 44100
BEAT = 0.5  # seconds a note
LEAD = 0.5  # seconds of silence before the first note
TAIL = 1.0  # seconds after the last note

# (note as semitones above middle C, the piece of text sung on it); "\r\n" starts the second line.
TUNE = [(0, 'Sor'), (0, 'vin '), (7, 'sings '), (7, 'a '), (9, 'lit'), (9, 'tle '), (7, 'song,'),
        (5, '\r\nplay '), (5, 'it '), (4, 'loud '), (4, 'and '), (2, 'sing '), (2, 'a'), (0, 'long.')]
# A rest after "song," and after "long.": the notes fill 16 beats. No final single line follows the last
# piece, so it stays highlighted until the song ends.
BEATS = [1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 2]


def lines_of_text():
    return ''.join(piece for _, piece in TUNE).split('\r\n')


def note_samples(semitones, seconds):
    """A soft bell-like note: three harmonics under a quick attack and an exponential decay."""
    freq = 261.63 * 2 ** (semitones / 12.0)
    count = int(seconds * RATE)
    out = []
    for n in range(count):
        t = n / RATE
        envelope = min(1.0, t / 0.01) * math.exp(-3.0 * t)
        value = (math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t) +
                 0.1 * math.sin(6 * math.pi * freq * t))
        out.append(0.28 * envelope * value)
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    samples = [0.0] * int(LEAD * RATE)
    starts = []
    for (semitones, _), beats in zip(TUNE, BEATS):
        starts.append(len(samples))
        samples += note_samples(semitones, beats * BEAT)
    samples += [0.0] * int(TAIL * RATE)
    with wave.open(os.path.join(folder, 'LyricsDemo.wav'), 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b''.join(struct.pack('<h', int(round(max(-1.0, min(1.0, s)) * 32767))) for s in samples))

    # The lyrics data file: header, counts (text lines / pieces / pieces / length in samples / 0), the text,
    # then a position and its piece for every note (a line break in a piece counts as two characters).
    text = lines_of_text()
    lines = ['Audio lyrics data file', '%d/%d/%d/%d/0/' % (len(text), len(TUNE), len(TUNE), len(samples))]
    lines += text
    for start, (_, piece) in zip(starts, TUNE):
        lines += [str(start), piece.replace('\r\n', '  ')]
    with open(os.path.join(folder, 'LyricsDemo_wav.skar'), 'w', newline='') as out:
        out.write(''.join(line + '\r\n' for line in lines))


main()
