#!/usr/bin/env python3
"""Writes the media fuzzer's seed corpus: a few tiny files that are, or nearly are, WAV, MP3 and
MIDI. Run it from anywhere; it writes next to itself into corpus/ (or into the folder given)."""
import math
import os
import struct
import sys


def wav(frames, rate=8000, channels=1, bits=16, fmt=1, data_size=None, cut=None):
    width = bits // 8
    samples = bytearray()
    for i in range(frames):
        v = math.sin(i * 0.3) * 0.3
        for _ in range(channels):
            if bits == 8:
                samples += struct.pack("<B", int(128 + 127 * v))
            elif bits == 16:
                samples += struct.pack("<h", int(32767 * v))
            else:
                samples += struct.pack("<f", v)
    size = len(samples) if data_size is None else data_size
    body = (b"WAVEfmt " + struct.pack("<IHHIIHH", 16, fmt, channels, rate,
                                     rate * channels * width, channels * width, bits)
            + b"data" + struct.pack("<I", size) + bytes(samples))
    out = b"RIFF" + struct.pack("<I", 4 + len(body)) + body
    return out if cut is None else out[:cut]


def mp3_frames(count, header=b"\xff\xfb\x90\x44"):
    # MPEG-1 layer III, 128 kbit/s, 44.1 kHz, mono: 417 bytes a frame, all silence.
    return (header + bytes(413)) * count


def id3(payload=b""):
    size = len(payload)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x04\x00\x00" + syncsafe + payload


def midi(track, tracks=1, track_length=None):
    length = len(track) if track_length is None else track_length
    return (b"MThd" + struct.pack(">IHHH", 6, 0, tracks, 96)
            + b"MTrk" + struct.pack(">I", length) + track)


NOTE = (b"\x00\xc0\x00"          # program 0
        b"\x00\x90\x3c\x64"      # note on, middle C
        b"\x60\x80\x3c\x00"      # note off a quarter later
        b"\x00\xff\x2f\x00")     # end of track

FILES = {
    "wav-16bit-mono": wav(64),
    "wav-8bit-stereo": wav(32, channels=2, bits=8),
    "wav-float": wav(32, bits=32, fmt=3),
    "wav-unknown-format": wav(16, fmt=0x55),
    "wav-no-channels": wav(16, channels=0),
    "wav-data-too-long": wav(16, data_size=0xFFFFFFF0),
    "wav-cut-in-header": wav(16, cut=30),
    "wav-cut-in-data": wav(64, cut=70),
    "riff-only": b"RIFF",
    "mp3-three-frames": mp3_frames(3),
    "mp3-tag-then-frame": id3(b"TIT2" + struct.pack(">I", 4) + b"\x00\x00\x00Ok.") + mp3_frames(1),
    "mp3-tag-only": id3(),
    "mp3-bad-header": mp3_frames(2, header=b"\xff\xfb\xf0\x44"),
    "mp3-cut-frame": mp3_frames(1)[:100],
    "midi-one-note": midi(NOTE),
    "midi-header-only": midi(b"")[:14],
    "midi-track-too-long": midi(NOTE, track_length=0x7FFFFFFF),
    "midi-many-tracks": midi(NOTE, tracks=200),
    "empty": b"",
    "text": "Крестики-Нолики: не звук.\n".encode(),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in FILES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    print(f"wrote {len(FILES)} files to {folder}")


if __name__ == "__main__":
    main()
