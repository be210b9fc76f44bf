"""Checks that each channel of raw interleaved s16le PCM holds its own tone.

usage: channel_tones.py RAW CHANNELS RATE FREQ...   (one frequency per channel, in channel order)
Prints one line per channel; exits 1 when a channel's strongest tone is not its own, or another channel's
tone reaches a tenth of its own (-20 dB): a swapped, missing or mixed channel.
"""
import sys

import numpy


def main():
    raw, channels, rate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    freqs = [float(f) for f in sys.argv[4:]]
    if len(freqs) != channels:
        sys.exit("one frequency per channel")
    data = numpy.fromfile(raw, dtype="<i2")
    frames = len(data) // channels
    if frames < rate // 4:
        print(f"only {frames} frames")
        return 1
    pcm = data[: frames * channels].reshape(frames, channels).astype(float)
    window = numpy.hanning(frames)
    failed = False
    for ch in range(channels):
        spectrum = numpy.abs(numpy.fft.rfft(pcm[:, ch] * window))
        bin_hz = rate / frames

        def level(f):
            centre = int(round(f / bin_hz))
            return spectrum[max(centre - 3, 0): centre + 4].max()

        levels = [level(f) for f in freqs]
        own = levels[ch]
        others = max(levels[:ch] + levels[ch + 1:], default=0.0)
        ok = own > 0 and others < own / 10
        failed = failed or not ok
        strongest = freqs[max(range(channels), key=lambda i: levels[i])]
        print(f"channel {ch}: own {freqs[ch]:g} Hz, strongest {strongest:g} Hz, "
              f"others/own {others / own if own else float('inf'):.3f} {'ok' if ok else 'WRONG'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
