#!/usr/bin/python3
"""Slow references for the filter design and the graphic equaliser, written from their formulas,
and scipy.signal.firwin where the design is scipy's.

Reads a JSON file of cases (written by the C++ tests) and prints one line per case:
    <index> <max tap error> <max sample difference in LSB>
(-1 where a case has no samples). Cases:
  {"kind": "design", "design": "lowpass"|"highpass"|"bandpass", "window": 0..5, "alpha": A,
   "order": N, "rate": R, "f": F, "f2": F2, "taps": [...], "source": "scipy"|"formula"}
  {"kind": "eq", "bands": [[F, G, enabled], ...], "order", "window", "alpha", "rate", "bits",
   "channels", "taps": [...], "input": [...], "output": [...],
   optional "change": {"frame": K, "bands": [...], "taps": [...]}}
  {"kind": "eqfile", "in": IN.wav, "out": OUT.wav, ...the eq fields but bits, channels, input, output}:
   the eq case on two WAV files (16 or 24 bits), optional "change" as above
  {"kind": "response", "rate": R, "impulse": [...], "freqs": [...]}: prints the magnitudes of the
   impulse response (numpy FFT, zero-padded) at freqs instead, space-separated.
"""
import json
import math
import sys

import numpy as np
import scipy.signal

WINDOWS = ["rect", "bartlett", "blackman", "hamming", "hanning", "kaiser"]


def window_values(window, alpha, n):
    """The design window from its formulas; None when the window leaves the taps unchanged."""
    name = WINDOWS[window]
    if name == "rect" or n < 3:
        return None
    x = np.arange(n, dtype=np.float64)
    last = n - 1
    if name == "bartlett":
        return np.where(x <= last / 2.0, 2.0 * x / last, 2.0 - 2.0 * x / last)
    if name == "blackman":
        p = -alpha
        return (p + 1) / 2 - 0.5 * np.cos(2 * np.pi * x / last) - (p / 2) * np.cos(4 * np.pi * x / last)
    if name == "hamming":
        return 0.54 - 0.46 * np.cos(2 * np.pi * x / last)
    if name == "hanning":
        return 0.5 - 0.5 * np.cos(2 * np.pi * x / last)
    k = float(np.float32(alpha))
    if k * last / 2.0 > 308:
        return None
    return np.i0(k * np.sqrt(x * (last - x))) / np.i0(k * last / 2.0)


def taps_count(order):
    return order if order % 2 else order + 1


def formula_design(design, window, alpha, order, rate, f, f2=None):
    n = taps_count(order)
    m = (n - 1) // 2
    h = np.zeros(n)
    i = np.arange(1, m + 1, dtype=np.float64)
    ipi = i * np.pi
    if design == "bandpass":
        a, b = 2.0 * f2 / rate, 2.0 * f / rate
        h[m] = a - b
        v = 2.0 * np.sin((a - b) / 2.0 * ipi) * np.cos((a + b) / 2.0 * ipi) / ipi
    else:
        a = 2.0 * f / rate
        h[m] = a
        v = np.sin(a * ipi) / ipi
    h[m + 1:] = v
    h[:m] = v[::-1]
    w = window_values(window, alpha, n)
    if w is not None:
        h = h * w
    if design == "highpass":
        h = -h
        s = np.sum(h[0::2]) - np.sum(h[1::2])
        h[m] += 1.0
        d = abs(s + 1.0)
        if d != 0.0:
            h = h / d
    return h


def scipy_window(window, alpha, n):
    name = WINDOWS[window]
    if name == "rect":
        return "boxcar"
    if name == "bartlett":
        return "bartlett"
    if name == "blackman":
        return ("general_cosine", [(1 - alpha) / 2, 0.5, alpha / 2])
    if name == "hamming":
        return "hamming"
    if name == "hanning":
        return "hann"
    beta = float(np.float32(alpha)) * (n - 1) / 2.0
    return "boxcar" if beta > 308 else ("kaiser", beta)


def scipy_design(design, window, alpha, order, rate, f, f2=None):
    n = taps_count(order)
    win = scipy_window(window, alpha, n)
    if design == "lowpass":
        return scipy.signal.firwin(n, f, window=win, pass_zero=True, scale=False, fs=rate)
    if design == "bandpass":
        return scipy.signal.firwin(n, [f, f2], window=win, pass_zero=False, scale=False, fs=rate)
    # High-pass scaled to 1 at the Nyquist frequency: the design for an even centre.
    return scipy.signal.firwin(n, f, window=win, pass_zero=False, scale=True, fs=rate)


def f32(v):
    return float(np.float32(v))


def acting_bands(bands, rate):
    """The enabled bands centred below half the rate, by frequency: the ones the design is made of."""
    return sorted([(b[0], b[1]) for b in bands if b[2] and b[0] < rate / 2.0], key=lambda p: p[0])


def eq_taps(bands, order, window, alpha, rate):
    active = acting_bands(bands, rate)
    n = len(active)
    if n <= 1:
        return np.ones(order)
    taps = np.zeros(order)
    f = [f32(F) for F, _ in active]
    c = f32(f[0] + (f[1] - f[0]) * 1 / 3)
    taps += formula_design("lowpass", window, alpha, order, rate, c) * active[0][1]
    for i in range(1, n - 1):
        up, lo = f32(f[i + 1] - f[i]), f32(f[i] - f[i - 1])
        if up + lo == 0:
            continue
        w = f32((up * lo) / (up + lo))
        F = active[i][0]
        taps += formula_design("bandpass", window, alpha, order, rate, F - w, F + w) * active[i][1]
    c = f32(f[n - 2] + (f[n - 1] - f[n - 2]) * 1 / 3)
    taps += formula_design("highpass", window, alpha, order, rate, c) * active[n - 1][1]
    return taps


def to_input(samples, bits):
    x = np.array(samples, dtype=np.float64)
    return x - 127.0 if bits <= 8 else x


def store(y, bits):
    if bits <= 8:
        v = y + 127.0
        return np.where(v < 0, 0, np.where(v >= 255, 255, np.rint(v)))
    top = {16: 32767.0, 24: 8388607.0, 32: 2147483647.0}[16 if bits <= 16 else bits]
    return np.where(y < -top, -top, np.where(y >= top, top, np.rint(y)))


def fir(taps, x):
    return np.convolve(x, taps)[: len(x)]


def eq_case(case):
    order, window, alpha, rate = case["order"], case["window"], case["alpha"], case["rate"]
    bits, channels = case["bits"], case["channels"]
    taps = eq_taps(case["bands"], order, window, alpha, rate)
    # A case may leave out its taps (the part before a change is only checked by its samples).
    tap_err = float(np.max(np.abs(taps - np.array(case["taps"])))) if case["taps"] else 0.0
    active = len(acting_bands(case["bands"], rate))
    x = np.array(case["input"], dtype=np.float64).reshape(-1, channels)
    ours = np.array(case["output"], dtype=np.float64).reshape(-1, channels)
    ref = np.zeros_like(x)
    change = case.get("change")
    for c in range(channels):
        xi = to_input(x[:, c], bits)
        if active <= 1:
            ref[:, c] = x[:, c]
            continue
        y = store(fir(taps, xi), bits)
        if change:
            k = change["frame"]
            new_order = change.get("order", order)
            new_taps = eq_taps(change["bands"], new_order, window, alpha, rate)
            # The history keeps the most recent min(old, new) Order div 2 frames; older ones are silence.
            hist = min(order // 2, new_order // 2)
            primed = xi.copy()
            primed[: max(0, k - hist)] = 0.0
            y2 = store(fir(new_taps, primed), bits)
            y[k:] = y2[k:]
            if change["taps"]:
                tap_err = max(tap_err, float(np.max(np.abs(new_taps - np.array(change["taps"])))))
        ref[:, c] = y
    diff = float(np.max(np.abs(ref - ours))) if ours.size else 0.0
    return tap_err, diff


def read_wav(path):
    """Samples, bits and channels of a PCM WAV file (plain or extensible "fmt "), by its chunks."""
    import struct
    with open(path, "rb") as fh:
        data = fh.read()
    pos, fmt, raw = 12, None, None
    while pos + 8 <= len(data):
        cid, size = struct.unpack_from("<4sI", data, pos)
        body = data[pos + 8: pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif cid == b"data":
            raw = body
            break
        pos += 8 + size + (size & 1)
    channels, bits = fmt[1], fmt[5]
    width = (bits + 7) // 8
    b = np.frombuffer(raw[: len(raw) // width * width], dtype=np.uint8).reshape(-1, width).astype(np.int64)
    if width == 1:
        return b[:, 0], bits, channels
    v = np.zeros(len(b), dtype=np.int64)
    for k in range(width):
        v |= b[:, k] << (8 * k)
    v = np.where(v >= 1 << (8 * width - 1), v - (1 << (8 * width)), v)
    return v, bits, channels


def load_case_files(case):
    x, bits, channels = read_wav(case["in"])
    y, _, _ = read_wav(case["out"])
    full = dict(case)
    full.update({"bits": bits, "channels": channels, "input": x.tolist(), "output": y.tolist()})
    return full


def main():
    with open(sys.argv[1]) as fh:
        cases = json.load(fh)["cases"]
    for index, case in enumerate(cases):
        kind = case["kind"]
        if kind == "design":
            args = (case["design"], case["window"], case["alpha"], case["order"], case["rate"], case["f"], case.get("f2"))
            ref = scipy_design(*args) if case["source"] == "scipy" else formula_design(*args)
            err = float(np.max(np.abs(ref - np.array(case["taps"]))))
            print(index, repr(err), -1)
        elif kind == "eq":
            tap_err, diff = eq_case(case)
            print(index, repr(tap_err), repr(diff))
        elif kind == "eqfile":
            tap_err, diff = eq_case(load_case_files(case))
            print(index, repr(tap_err), repr(diff))
        elif kind == "response":
            h = np.array(case["impulse"], dtype=np.float64)
            size = 1 << 18
            spectrum = np.abs(np.fft.rfft(h, size))
            rate = case["rate"]
            mags = [spectrum[int(round(f * size / rate))] for f in case["freqs"]]
            print(index, " ".join(repr(float(m)) for m in mags))


if __name__ == "__main__":
    main()
