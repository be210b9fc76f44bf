#!/usr/bin/python3
"""Writes the table of MIDI files the reader is checked against, made and measured by mido.

For each case NAME: NAME.mid and NAME.expect, whose lines are "length_ms=N" (mido's length), one
"row=TEXT" per lyric row and "sung=N at=MS" per syllable that adds characters (the UTF-16 code units of the
rows joined by CR LF after it, as the lyrics panel counts them, and mido's time of it). The lyric rules are
written here on their own from the description: text events make the syllables when one of them starts
with "@K", else the lyric events; "/" or "\\" before a syllable and CR or LF in it break rows; empty rows
are dropped; the bytes are UTF-8 when all of them are, else Windows-1252.
Corrupt cases (NAME.corrupt) hold bytes the reader must refuse.
"""
import os
import sys

import mido

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def notes(track, count, step, channel=0, start_note=60):
    for i in range(count):
        track.append(mido.Message('note_on', note=start_note + i % 12, velocity=90, channel=channel, time=0 if i == 0 else step // 2))
        track.append(mido.Message('note_off', note=start_note + i % 12, velocity=0, channel=channel, time=step // 2))


def karaoke_song():
    """A format-1 karaoke file, 120 ticks a beat: a tempo track, and the words track marked by "@K"."""
    mid = mido.MidiFile(type=1, ticks_per_beat=120)
    tempo = mido.MidiTrack()
    mid.tracks.append(tempo)
    tempo.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    words = mido.MidiTrack()
    mid.tracks.append(words)
    words.append(mido.MetaMessage('text', text='@KMIDI KARAOKE FILE', time=0))
    return mid, words


def lyric_rows(mid):
    """(rows, [(characters, ms)]) by the rules above, on mido's merged time line."""
    texts = []
    now = 0.0
    tempo = 500000
    for msg in mido.merge_tracks(mid.tracks):
        now += mido.tick2second(msg.time, mid.ticks_per_beat, tempo) * 1000
        if msg.type == 'set_tempo':
            tempo = msg.tempo
        if msg.type in ('text', 'lyrics'):
            texts.append((msg.type == 'lyrics', msg.text, now))
    karaoke = any(not is_lyric and t.startswith('@K') for is_lyric, t, _ in texts)
    syllables = [(t, ms) for is_lyric, t, ms in texts
                 if (not is_lyric and not t.startswith('@')) if karaoke] if karaoke else \
        [(t, ms) for is_lyric, t, ms in texts if is_lyric]
    # mido gives a text's bytes as Latin-1 characters.
    raw = [(t.encode('latin-1'), ms) for t, ms in syllables]
    try:
        syllables = [(b.decode('utf-8'), ms) for b, ms in raw]
    except UnicodeDecodeError:
        syllables = [(b.decode('cp1252'), ms) for b, ms in raw]
    rows, row, marks = [], '', []

    def units(text):
        return len(text.encode('utf-16-le')) // 2

    def joined_before():
        return sum(units(r) + 2 for r in rows)

    for text, ms in syllables:
        if text[:1] in ('/', '\\'):
            if row:
                rows.append(row)
            row = ''
            text = text[1:]
        last = None
        for ch in text:
            if ch in '\r\n':
                if row:
                    rows.append(row)
                row = ''
            else:
                row += ch
                last = joined_before() + units(row)
        if last is not None:
            marks.append((last, ms))
    if row:
        rows.append(row)
    return rows, marks


def save(name, mid):
    path = os.path.join(out, name + '.mid')
    mid.save(path)
    again = mido.MidiFile(path)
    rows, marks = lyric_rows(again)
    with open(os.path.join(out, name + '.expect'), 'w', encoding='utf-8', newline='\n') as f:
        f.write('length_ms=%d\n' % round(again.length * 1000))
        for r in rows:
            f.write('row=%s\n' % r)
        for chars, ms in marks:
            f.write('sung=%d at=%d\n' % (chars, round(ms)))


# Format 0, one tempo, running status (mido writes it for repeated note events).
mid = mido.MidiFile(type=0, ticks_per_beat=480)
t = mido.MidiTrack()
mid.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=400000, time=0))
notes(t, 16, 240)
save('format0_running_status', mid)

# Format 1 with tempo changes in the first track and notes in two others.
mid = mido.MidiFile(type=1, ticks_per_beat=96)
tempo_track = mido.MidiTrack()
mid.tracks.append(tempo_track)
tempo_track.append(mido.MetaMessage('set_tempo', tempo=600000, time=0))
tempo_track.append(mido.MetaMessage('set_tempo', tempo=300000, time=192))
tempo_track.append(mido.MetaMessage('set_tempo', tempo=1000000, time=384))
for channel in (0, 9):
    t = mido.MidiTrack()
    mid.tracks.append(t)
    t.append(mido.Message('program_change', program=5, channel=channel, time=0))
    notes(t, 20 if channel == 0 else 31, 48, channel=channel, start_note=40)
save('format1_tempo_changes', mid)

# Karaoke: "@K" text, syllables as text events with "/" and "\" breaks; lyric events are ignored.
mid, words = karaoke_song()
words.append(mido.MetaMessage('text', text='@TA Song', time=0))
for i, syllable in enumerate(['\\Twin', 'kle ', 'twin', 'kle', '/lit', 'tle ', 'star', '\\How ', 'I']):
    words.append(mido.MetaMessage('text', text=syllable, time=60 if i else 120))
words.append(mido.MetaMessage('lyrics', text='ignored', time=10))
notes(words, 6, 120)
save('kar_text_syllables', mid)

# Lyric events with CR and LF inside, an empty row between, and Windows-1252 bytes.
mid = mido.MidiFile(type=0, ticks_per_beat=240)
t = mido.MidiTrack()
mid.tracks.append(t)
t.append(mido.MetaMessage('text', text='a plain text event', time=0))
for i, syllable in enumerate(['Hel', 'lo\r', '\n', '\r\nW\xe9lt', ' ', 'end\n']):
    t.append(mido.MetaMessage('lyrics', text=syllable, time=100 * (i + 1)))
notes(t, 4, 240)
save('lyric_events_line_breaks', mid)

# Karaoke syllables in UTF-8 with characters outside the Basic Multilingual Plane (two UTF-16 units each),
# beside ones of two and three bytes inside it: every later position counts the emoji as two.
mid, words = karaoke_song()
for i, syllable in enumerate(['\\Sing ', '\U0001F3B5', ' la', '/\U0001F600\U0001F600 ', 'gr\u00fc', '\u00df ',
                              '\u4e2d', '\U0001F3A4!', '/end']):
    words.append(mido.MetaMessage('text', text=syllable.encode('utf-8').decode('latin-1'), time=60 if i else 120))
notes(words, 6, 120)
save('kar_emoji_syllables', mid)

# Corrupt files.
good = open(os.path.join(out, 'format0_running_status.mid'), 'rb').read()
corrupt = {
    'empty': b'',
    'not_midi': b'RIFF\x00\x00\x00\x00WAVEfmt ',
    'truncated_track': good[:len(good) - 20],
    'track_length_past_end': good[:18] + b'\x7f\xff\xff\xff' + good[22:],
    'running_status_first': b'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00\x04\x00\x40\x40\x00',
    'format_2': b'MThd\x00\x00\x00\x06\x00\x02\x00\x01\x00\x60MTrk\x00\x00\x00\x04\x00\xff\x2f\x00',
    'missing_tracks': b'MThd\x00\x00\x00\x06\x00\x01\x00\x03\x00\x60MTrk\x00\x00\x00\x04\x00\xff\x2f\x00',
    'zero_division': b'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x00MTrk\x00\x00\x00\x04\x00\xff\x2f\x00',
}
for name, data in corrupt.items():
    with open(os.path.join(out, name + '.corrupt'), 'wb') as f:
        f.write(data)
