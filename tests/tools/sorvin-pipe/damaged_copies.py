#!/usr/bin/python3
"""Writes damaged copies of a good audio file for the damage table of sorvin_pipe_damage_test.

usage: damaged_copies.py GOOD OUT_FOLDER

Prints one line per copy: NAME KIND PATH, where KIND is "cut" (the file stops short), "damaged" (bytes in
the middle zeroed or flipped) or "header:FIELD" (one header field set to a value the format cannot hold,
its checksum kept right where it has one). The header fields are chosen by the file's extension.
"""
import os
import struct
import sys
import zlib


def cut(data, percent):
    return data[: len(data) * percent // 100]


def zeroed(data):
    middle = len(data) // 2
    out = bytearray(data)
    out[middle : middle + 4096] = bytes(min(4096, len(data) - middle))
    return bytes(out)


def flipped(data):
    middle = len(data) // 2
    out = bytearray(data)
    for i in range(middle, min(len(out), middle + 512), 7):
        out[i] ^= 0xFF
    return bytes(out)


# ASF: the File Properties and Stream Properties objects (their GUIDs as stored).
ASF_FILE_PROPERTIES = bytes.fromhex("A1DCAB8C47A9CF118EE400C00C205365")
ASF_STREAM_PROPERTIES = bytes.fromhex("9107DCB7B7A9CF118EE600C00C205365")


def asf_wave_format(data):
    return data.index(ASF_STREAM_PROPERTIES) + 24 + 54


def wma_headers(data):
    play = data.index(ASF_FILE_PROPERTIES) + 24 + 40
    wave = asf_wave_format(data)
    yield "channels", patch(data, wave + 2, struct.pack("<H", 64))
    yield "rate", patch(data, wave + 4, struct.pack("<I", 0xFFFFFFFF))
    yield "duration", patch(data, play, struct.pack("<Q", 0xFFFFFFFFFFFF))


def mp3_headers(data):
    # The Info (or Xing) tag's frame count: 0xFFFFFFFF frames in a file of a few hundred.
    for tag in (b"Info", b"Xing"):
        at = data.find(tag, 0, 4096)
        if at >= 0 and struct.unpack(">I", data[at + 4 : at + 8])[0] & 1:
            yield "frames", patch(data, at + 8, struct.pack(">I", 0xFFFFFFFF))
            break
    # An ID3v2 tag that says it is 256 MB long.
    yield "id3v2_size", b"ID3\x03\x00\x00\x7f\x7f\x7f\x7f" + data


def adts_headers(data):
    out = bytearray(data)
    out[2] = (out[2] & ~0x3C) | (15 << 2)  # sampling frequency index 15 (reserved)
    yield "frequency_index", bytes(out)
    out = bytearray(data)
    out[3] |= 0x03  # frame length 8191 in the first header
    out[4] = 0xFF
    out[5] |= 0xE0
    yield "frame_length", bytes(out)


def mp4_box(data, path):
    """Offset of the payload of a box path such as [b"moov", b"trak", ...], searching each level."""
    start, end = 0, len(data)
    for name in path:
        at = start
        while at + 8 <= end:
            size = struct.unpack(">I", data[at : at + 4])[0]
            if data[at + 4 : at + 8] == name:
                start, end = at + 8, at + size
                break
            at += max(size, 8)
        else:
            raise ValueError("no box " + name.decode())
    return start, end


def m4a_headers(data):
    stbl, _ = mp4_box(data, [b"moov", b"trak", b"mdia", b"minf", b"stbl"])
    stsd = data.index(b"mp4a", stbl) - 4  # the sample entry
    yield "channels", patch(data, stsd + 8 + 16, struct.pack(">H", 64))
    stsz = data.index(b"stsz", stbl) + 4
    yield "sample_size", patch(data, stsz + 12 + 4 * 10, struct.pack(">I", 0x7FFFFFF0))


def varint(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def read_varint(data, at):
    value = 0
    while True:
        byte = data[at]
        at += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, at


def mpc_headers(data):
    # The SV8 stream header packet "SH": its sample count set to 2^50, its CRC made right again.
    at = data.index(b"SH", 4)
    size, body = read_varint(data, at + 2)
    end = at + size
    version = data[body + 4]
    samples, rest = read_varint(data, body + 5)
    payload = bytes([version]) + varint(1 << 50) + data[rest:end]
    packet_body = struct.pack(">I", zlib.crc32(payload)) + payload
    for length in range(1, 4):
        head = b"SH" + varint(2 + length + len(packet_body)).rjust(length, b"\x80")
        if len(head) == 2 + length:
            break
    yield "samples", data[:at] + head + packet_body + data[end:]


def wv_headers(data):
    # The first block's total samples: 2^39 (its 40-bit form), in a file of a few hundred kilobytes.
    yield "total_samples", patch(patch(data, 11, bytes([0x80])), 12, struct.pack("<I", 0))
    yield "block_size", patch(data, 4, struct.pack("<I", 0x7FFFFFF0))


def patch(data, at, value):
    return data[:at] + value + data[at + len(value) :]


HEADERS = {".wma": wma_headers, ".mp3": mp3_headers, ".aac": adts_headers, ".m4a": m4a_headers,
           ".mpc": mpc_headers, ".wv": wv_headers}


def main():
    good, folder = sys.argv[1], sys.argv[2]
    extension = os.path.splitext(good)[1]
    data = open(good, "rb").read()
    copies = [("cut_2", "cut", cut(data, 2)), ("cut_50", "cut", cut(data, 50)), ("cut_99", "cut", cut(data, 99)),
              ("zeroed", "damaged", zeroed(data)), ("flipped", "damaged", flipped(data))]
    copies += [("header_" + field, "header:" + field, bytes(body)) for field, body in HEADERS[extension](data)]
    for name, kind, body in copies:
        path = os.path.join(folder, name + extension)
        with open(path, "wb") as out:
            out.write(body)
        print(name, kind, path)


if __name__ == "__main__":
    main()
