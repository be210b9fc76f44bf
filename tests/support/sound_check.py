#!/usr/bin/python3
"""Checks of what the sound server captured (16-bit WAV files).
  align REF CAPTURE   -> "offset=N frames=N maxdiff=N outside=N": REF found in CAPTURE by cross-correlation
                         of the first channel; maxdiff over REF's frames; outside = non-zero samples around it
  tone FILE           -> "frames=N freq=F channels_equal=0|1": the span above -40 dBFS and its main frequency
  packets FILE.ogg    -> "packets=N": the packets ended on the file's pages (lacing values below 255)
"""
import struct
import sys

import numpy as np


def load(path):
    """Samples scaled to 16 bits, as frames x channels, and the rate; plain or extensible "fmt "."""
    with open(path, "rb") as fh:
        data = fh.read()
    pos, fmt, raw = 12, None, b""
    while pos + 8 <= len(data):
        cid, size = struct.unpack_from("<4sI", data, pos)
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, pos + 8)
        elif cid == b"data":
            raw = data[pos + 8: pos + 8 + size]
            break
        pos += 8 + size + (size & 1)
    channels, rate, bits = fmt[1], fmt[2], fmt[5]
    width = bits // 8
    b = np.frombuffer(raw[: len(raw) // (width * channels) * width * channels], dtype=np.uint8)
    b = b.reshape(-1, width).astype(np.int64)
    if width == 1:
        v = (b[:, 0] - 128) << 8
    else:
        v = np.zeros(len(b), dtype=np.int64)
        for k in range(width):
            v |= b[:, k] << (8 * k)
        v = np.where(v >= 1 << (8 * width - 1), v - (1 << (8 * width)), v) >> (8 * (width - 2))
    return v.reshape(-1, channels), rate


def align(ref_path, cap_path):
    ref, _ = load(ref_path)
    cap, _ = load(cap_path)
    a = ref[:, 0].astype(np.float64)
    b = cap[:, 0].astype(np.float64)
    size = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    corr = np.fft.irfft(np.fft.rfft(b, size) * np.conj(np.fft.rfft(a, size)), size)
    offset = int(np.argmax(corr[: len(b)]))
    seg = cap[offset: offset + len(ref)]
    if len(seg) < len(ref):
        print("offset=%d frames=%d maxdiff=-1 outside=-1" % (offset, len(seg)))
        return
    outside = int(np.count_nonzero(cap[:offset])) + int(np.count_nonzero(cap[offset + len(ref):]))
    print("offset=%d frames=%d maxdiff=%d outside=%d" % (offset, len(seg), int(np.max(np.abs(seg - ref))), outside))


def tone_of(path):
    """(frames, main frequency, channels equal) of the span above -40 dBFS; (0, 0.0, False) for silence."""
    data, rate = load(path)
    loud = np.nonzero(np.max(np.abs(data), axis=1) > 328)[0]
    if len(loud) == 0:
        return 0, 0.0, False
    span = data[loud[0]: loud[-1] + 1]
    x = span[:, 0].astype(np.float64) * np.hanning(len(span))
    spectrum = np.abs(np.fft.rfft(x))
    freq = np.argmax(spectrum) * rate / len(x)
    equal = all(np.array_equal(span[:, 0], span[:, c]) for c in range(span.shape[1]))
    return len(span), freq, equal


def tone(path):
    frames, freq, equal = tone_of(path)
    print("frames=%d freq=%.1f channels_equal=%d" % (frames, freq, int(equal)))


def packet_count(path):
    """Packets of an Ogg file as a packet reader counts them: one per completed lacing run."""
    with open(path, "rb") as fh:
        data = fh.read()
    pos, count = 0, 0
    while pos + 27 <= len(data) and data[pos: pos + 4] == b"OggS":
        segments = data[pos + 26]
        lacing = data[pos + 27: pos + 27 + segments]
        count += sum(1 for v in lacing if v < 255)
        pos += 27 + segments + sum(lacing)
    return count


def packets(path):
    print("packets=%d" % packet_count(path))


if __name__ == "__main__":
    {"align": lambda: align(sys.argv[2], sys.argv[3]), "tone": lambda: tone(sys.argv[2]),
     "packets": lambda: packets(sys.argv[2])}[sys.argv[1]]()
