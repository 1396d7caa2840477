#!/usr/bin/env python3
"""Writes the media fuzzer's seed corpus: small files that are, or nearly are, WAV, MP3, MIDI,
Ogg Vorbis, Opus and FLAC, and the harmful ones found so far, each a regression input for the
replay in the tests. Run it from anywhere; it writes next to itself into corpus/ (or into the
folder given). The hour-long MP3 is encoded by lame from silence, the Ogg and FLAC files by
ffmpeg (bit-exact, so the same bytes every time)."""
import base64
import math
import os
import struct
import subprocess
import sys
import zlib


def wav(frames, rate=8000, channels=1, bits=16, fmt=1, data_size=None, cut=None, fill=None,
        before_format=b""):
    width = bits // 8
    samples = bytearray()
    for i in range(frames if fill is None else 0):
        v = math.sin(i * 0.3) * 0.3
        for _ in range(channels):
            if bits == 8:
                samples += struct.pack("<B", int(128 + 127 * v))
            elif bits == 16:
                samples += struct.pack("<h", int(32767 * v))
            else:
                samples += struct.pack("<f", v)
    if fill is not None:
        samples = bytearray(fill)
    size = len(samples) if data_size is None else data_size
    body = (b"WAVE" + before_format
            + b"fmt " + struct.pack("<IHHIIHH", 16, fmt, channels, rate,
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


def midi_tracks(tracks, division=480):
    out = b"MThd" + struct.pack(">IHHH", 6, 1 if len(tracks) > 1 else 0, len(tracks), division)
    for track in tracks:
        track += b"\x00\xff\x2f\x00"
        out += b"MTrk" + struct.pack(">I", len(track)) + track
    return out


def struck_and_let_go(notes, delta=0):
    # A chord of notes on the 16 channels, struck and let go on one tick.
    ons = bytearray()
    offs = bytearray()
    for i in range(notes):
        ons += bytes([delta if i == 0 else 0, 0x90 | i % 16, 24 + i % 80, 100])
        offs += bytes([0, 0x80 | i % 16, 24 + i % 80, 0])
    return bytes(ons + offs)


# Floods that FluidSynth plays in one call of the audio thread, holding the mixer's lock (such
# floods once froze the game: docs/sounds.md): 2,000 notes on one tick (16 KB), 4,000 General
# MIDI resets on one tick, 255 tracks of 8 events on one tick, and 17,409 events in 0.9 s: two
# a tick on running status, at a tempo of 1,200 beats a minute.
GM_RESETS = b"\x00\xf0\x05\x7e\x7f\x09\x01\xf7" * 4000
SECOND_OF_NOTES = (b"\x00\xff\x51\x03" + (50000).to_bytes(3, "big") + b"\x00\x90\x3c\x64"
                   + b"\x00\x3c\x00\x01\x3c\x64" * 8704)


def chunk(name, body):
    return name + struct.pack("<I", len(body)) + body


def hour_of_silence_mp3():
    # 8 kHz mono at 8 kbit/s, the smallest MP3 lame writes, with an ID3 tag in front.
    silence = bytes(3600 * 8000 * 2)
    return subprocess.run(
        ["lame", "--quiet", "-r", "-s", "8", "--bitwidth", "16", "--signed", "--little-endian",
         "-m", "m", "-b", "8", "--add-id3v2", "--tt", "hour", "-", "-"],
        input=silence, stdout=subprocess.PIPE, check=True).stdout


NOTE = (b"\x00\xc0\x00"          # program 0
        b"\x00\x90\x3c\x64"      # note on, middle C
        b"\x60\x80\x3c\x00"      # note off a quarter later
        b"\x00\xff\x2f\x00")     # end of track

# One note held for 0x0FFFFFFF ticks: 37 bytes that play for sixteen days.
NOTE_FOR_EVER = (b"\x00\x90\x3c\x64"
                 b"\xff\xff\xff\x7f\x80\x3c\x00"
                 b"\x00\xff\x2f\x00")

# An organ note struck and never let go: the track ends, the note sounds on.
ORGAN_HELD = (b"\x00\xc0\x13"
              b"\x00\x90\x3c\x7f"
              b"\x60\xff\x2f\x00")

# A tag list whose fields claim more than the chunk holds (the music loader read past it).
LIST_OVERRUN = chunk(b"LIST", b"INFOINAM\x08\x00\x00\x00\x01\x00a\x00\xff\xff\xff\xff"
                              b"IART\x08\x00\x00\x00" + b"\xff" * 8 +
                              b"IALB\x08\x00\x00\x00" + b"\xff" * 8)

# Sampler loops counted past the end of their chunk (the music loader read them from beyond it).
LOOPS_OVERRUN = chunk(b"smpl", bytes(28) + struct.pack("<II", 0xFFFFFFFE, 0)
                      + struct.pack("<6I", 0, 0, 0, 100, 0, 0))

# A tag list that claims 2 GiB (the music loader allocated as much before reading it).
LIST_HUGE = b"LIST" + struct.pack("<I", 0x80000000) + b"INFOINJUNK"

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
    "wav-1hz-12174-bytes": wav(0, rate=1, bits=8, fill=b"\x80" * 12174),
    "wav-1hz-6000-bytes": wav(0, rate=1, bits=8, fill=b"\x80" * 6000),
    "wav-no-channels-with-data": wav(0, rate=44100, channels=0, fill=bytes(1000)),
    "wav-list-tag-overrun": wav(16, before_format=LIST_OVERRUN),
    "wav-list-two-gigabytes": wav(16, before_format=LIST_HUGE),
    "wav-sampler-loops-overrun": wav(16, before_format=LOOPS_OVERRUN),
    "midi-note-for-ever": midi(NOTE_FOR_EVER),
    "midi-organ-held": midi(ORGAN_HELD),
    "midi-notes-on-one-tick": midi_tracks([struck_and_let_go(2000)], division=96),
    "midi-gm-resets": midi_tracks([GM_RESETS]),
    "midi-tracks-on-one-tick": midi_tracks([struck_and_let_go(4)] * 255),
    "midi-second-of-notes": midi_tracks([SECOND_OF_NOTES]),
    # A music MP3 so short that all its frames lie in the last 128 bytes, which end as a
    # MusicMatch tag would (found by the checks' fuzzer: its stream read as zeros).
    "mp3-frames-within-a-tagged-tail": base64.b64decode(
        "SUQzAwAAAAAATlRTU0UAAAAvAAAATEFNRSA2NGJpdHMgdmVyc2lvbuTMLjEwMCAoaHR0cDovL2xhbWUuc2YubmV0"
        "KVRJVDIAAAALAAAB//5oAG8AdQByAP/jGMQAAAADSAAAAABMQU1FMy4xME1VVVVVVVVVVVVVVVVVVVVVVVVVVVVV"
        "VVVVVVVVTEFNRTcuMTAwVVVCcmF2YSBTb2Z0d2FyZVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVf/7VVVVVVUAkAA="),
    # A free-format MP3 of one whole frame: the silent frames after it must be of its own
    # length, or the check's copy is no longer measured as free format (found by the checks'
    # fuzzer).
    "mp3-free-format-one-frame": base64.b64decode(
        "//sACFdXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1cAAP/7AAB8AAD///8AAHwAAP////8="),
    # A free-format MP3 of one whole frame of 205 bytes and no tail: the silent frames must
    # follow it all the same (found by the checks' fuzzer).
    "mp3-free-format-frame-and-no-tail": base64.b64decode(
        "//sACFcjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjI1dXV1VVVVVV////////////"
        "////////////////////////////////////////////////////////////////////////////////////////"
        "/////////////////////////////////////////////////////////////1VVVVVVVVVVVVdXV1dXV1e0V1dX"
        "V1dXV1cAAP/7AAB8AAAI//8AAHwAAP////8="),
    # A free-format MP3 frame, then a frame of a bit rate of its own: not of the same stream,
    # or the check's copy is not measured as free format again (found by the checks' fuzzer;
    # compressed here).
    "mp3-free-format-then-a-frame-of-another-rate": zlib.decompress(base64.b64decode(
        "eNr7/5uBI1wZP4jIzEuHc8LDw0NB4D8Q+DIwsDEwMDAyJPiGFGUDWdwg0QkuDBAwnyLAgANQxRA0oIRgCjAMMQAM"
        "cSJVBnm6ubUMAhfD3BHuGObq4xkcYg5ke/q5+Xu6OvpygNNTIshX/z0dg0I4ID78D+H7OHHgMVcfiH0cfV0VzEyS"
        "MkuKFcpSi4oz8/OenNEzNDBQ0MgoKSmw0tfPScxN1StO08sjFBQ2KQw2DIyj5CAhnQYSDIcgHE1Do+QoOUqOkqPk"
        "KEk2id78xtlKZYapCIWBcAjYAqXDgXK/GRhqGBg4vv8H0/8Z/j+WOALS68EAacwCm7PGeoZwE0J9IAIGBqG4ABYV"
        "IEOPwAwNJRKgmIOlQR3i6I7epoZp8YXZ6ulizAIOA74QzxAjIA3i+Wfr/f8N7ySSD4j0EpI/5qKFhyfZ4QE1x4NS"
        "A/BHTCvR5mA3VBuf6wwxTTVCNRViDQckWTMcEGYoONyw9L8+lE9iH5UocBHFZFIyDhAAAKNdJJY=")),
    "empty": b"",
    "text": "Крестики-Нолики: не звук.\n".encode(),
}


def ffmpeg_tone(codec, seconds=0.2, rate=22050, layout="mono", serial=1):
    # A 440 Hz tone in the format given, on ffmpeg's standard output.
    container = ["-f", "flac"] if codec == "flac" else ["-serial_offset", str(serial), "-f", "ogg"]
    return subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
         f"sine=frequency=440:sample_rate={rate}:duration={seconds}", "-af",
         f"aformat=channel_layouts={layout}", "-c:a", codec, "-fflags", "+bitexact",
         "-flags:a", "+bitexact", "-map_metadata", "-1"] + container + ["-"],
        stdout=subprocess.PIPE, check=True).stdout


def first_pages(ogg, count):
    # The first pages of an Ogg file: each a 27-byte header, its segment table and body.
    end = 0
    for _ in range(count):
        segments = ogg[end + 26]
        end += 27 + segments + sum(ogg[end + 27:end + 27 + segments])
    return ogg[:end]


def flac_claiming(flac, samples):
    # The stream header's total samples, 36 bits from the low nibble of its byte 13.
    out = bytearray(flac)
    out[21] = (out[21] & 0xF0) | ((samples >> 32) & 0x0F)
    out[22:26] = (samples & 0xFFFFFFFF).to_bytes(4, "big")
    return bytes(out)


def codec_files():
    vorbis = ffmpeg_tone("libvorbis")
    opus = ffmpeg_tone("libopus", rate=48000)
    flac = ffmpeg_tone("flac")
    return {
        "ogg-vorbis-tone": vorbis,
        "ogg-opus-tone": opus,
        "flac-tone": flac,
        "ogg-vorbis-cut-in-headers": vorbis[:200],
        "ogg-opus-cut-in-first-page": opus[:40],
        "flac-cut-in-header": flac[:30],
        # A chained file whose second part is of another format.
        "ogg-chain-changing-format": vorbis + ffmpeg_tone("libvorbis", rate=44100,
                                                          layout="stereo", serial=2),
        "ogg-chain-vorbis-then-opus": vorbis + ffmpeg_tone("libopus", rate=48000, serial=2),
        "flac-claiming-a-tenth": flac_claiming(flac, 441),
        # A chained Opus file whose last part ends after its headers (libopusfile refused the
        # whole file for it, and leaked its tags).
        "ogg-opus-chain-ending-in-headers": opus + first_pages(
            ffmpeg_tone("libopus", rate=48000, serial=2), 2),
    }


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    files = dict(FILES)
    files["mp3-one-hour"] = hour_of_silence_mp3()
    files.update(codec_files())
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    print(f"wrote {len(files)} files to {folder}")


if __name__ == "__main__":
    main()
