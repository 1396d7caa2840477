#!/usr/bin/python3
"""Ordinary sound files, as players make them with sox, ffmpeg, lame and mido, played through the
game's own media player in both roles and compared with what ffmpeg (fluidsynth for MIDI)
decodes of the same file: how long it sounds and how loud.

    ordinary.py --list                     the table's tests, LABEL.ROLE, one a line
    ordinary.py LABEL effect|music PLAYER  makes the file, plays it, compares; exit 1 on a fault

Each row of ROWS is one file: its label, and the shell command that writes it to {out} (a
folder {tmp} is there for steps between). Rows may leave the defaults for what else they hold.
The file is played under one of the game's sound names that says nothing of its format, so
the player must tell it by its content."""
import array
import math
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import wave

SOX_TONE = "sox -n -r {rate} -c {channels} {{out_as}} synth {seconds} sine 440 vol 0.25"
FF_TONE = ("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:sample_rate={rate}:"
           "duration={seconds} -af volume=0.5,aformat=channel_layouts={layout} {codec} -y {{out}}")


def sox(rate=44100, channels=2, seconds=2.5, kind=""):
    return SOX_TONE.format(rate=rate, channels=channels, seconds=seconds).replace(
        "{out_as}", (kind + " " if kind else "") + "{out}")


def ffmpeg(codec, rate=48000, layout="stereo", seconds=2.5):
    return FF_TONE.format(rate=rate, layout=layout, seconds=seconds, codec=codec)


def lame(options="", **tone):
    return sox(kind="-t wav", **tone).replace("{out}", "{tmp}/in.wav") + \
        " && lame --quiet " + options + " {tmp}/in.wav {out}"


def mido_tone(seconds=2.0, program=19):
    """A held organ note, as a MIDI program written with mido would hold it."""
    script = ("import mido, sys\n"
              "f = mido.MidiFile(ticks_per_beat=480)\n"
              "t = mido.MidiTrack(); f.tracks.append(t)\n"
              f"t.append(mido.Message('program_change', program={program}, time=0))\n"
              "t.append(mido.Message('note_on', note=69, velocity=100, time=0))\n"
              f"t.append(mido.Message('note_off', note=69, velocity=0, time={int(seconds * 960)}))\n"
              "f.save(sys.argv[1])\n")
    return "/usr/bin/python3 -c " + shlex.quote(script) + " {out}"


# label, make: the shell command; reference: the decoder the player is compared with; seconds
# and decibels: how far the sounding length and the level may be from the reference's;
# effect_gain: how much louder (in dB) the player is expected to sound it as an effect; roles:
# the roles it is played in.
ROWS = [
    dict(label="OggVorbisBySox", make=sox(kind="-t ogg")),
    dict(label="OggVorbisMonoByFfmpeg", make=ffmpeg("-c:a libvorbis -f ogg", 22050, "mono")),
    dict(label="OpusByFfmpeg", make=ffmpeg("-c:a libopus -f ogg")),
    dict(label="OpusMonoByFfmpeg", make=ffmpeg("-c:a libopus -b:a 32k -f ogg", 48000, "mono")),
    dict(label="FlacBySox", make=sox(kind="-t flac")),
    dict(label="Flac24BitsByFfmpeg", make=ffmpeg("-c:a flac -sample_fmt s32 -f flac", 96000)),
    # Two files of one format joined, and cover art as ffmpeg attaches it.
    dict(label="OggVorbisJoinedByCat",
         make=sox(seconds=1.25, kind="-t ogg").replace("{out}", "{tmp}/a.ogg") + " && " +
         sox(seconds=1.25, kind="-t ogg").replace("{out}", "{tmp}/b.ogg") +
         " && cat {tmp}/a.ogg {tmp}/b.ogg > {out}"),
    dict(label="FlacWithCoverArtByFfmpeg",
         make=sox(kind="-t flac").replace("{out}", "{tmp}/a.flac") +
         " && ffmpeg -loglevel error -f lavfi -i color=c=red:s=64x64 -frames:v 1 {tmp}/c.png"
         " && ffmpeg -loglevel error -i {tmp}/a.flac -i {tmp}/c.png -map 0 -map 1 -c copy"
         " -disposition:v attached_pic -f flac -y {out}"),
    dict(label="WavBySox", make=sox(kind="-t wav")),
    dict(label="WavFloatByFfmpeg", make=ffmpeg("-c:a pcm_f32le -f wav", 44100)),
    dict(label="Mp3ByLame", make=lame("-b 128")),
    dict(label="Mp3VbrMonoByLame", make=lame("-V 4", channels=1, rate=22050)),
    # FluidSynth's reverb tail ends differently; SDL_mixer renders a MIDI effect quieter.
    dict(label="MidiByMido", make=mido_tone(), reference="fluidsynth", seconds=0.6, decibels=3,
         effect_gain=-15),
]

DEFAULTS = dict(reference="ffmpeg", seconds=0.05, decibels=1.0, effect_gain=0,
                roles=("effect", "music"))
NAMES = {"effect": "05.wav", "music": "4.mp3"}  # the game's sound names, one of each role
RATE = 44100  # the mixer's: 16-bit stereo
SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
AUDIBLE = 0.01  # of full scale: where a sound is taken to start and end


def run(command, **kw):
    return subprocess.run(command, shell=isinstance(command, str), check=True,
                          capture_output=True, **kw)


def reference(row, path, tmp):
    """The file decoded by the reference decoder at the mixer's rate, in its own channels: a
    mono file as one channel, which the mixer plays on both sides at the same level."""
    out = os.path.join(tmp, "reference.wav")
    if row["reference"] == "fluidsynth":
        # FluidSynth at the mixer's gain, with its default reverb and chorus, as SDL_mixer
        # plays MIDI through it.
        rendered = os.path.join(tmp, "rendered.wav")
        run(["fluidsynth", "-q", "-n", "-i", "-g", "1.2", "-r", str(RATE), "-F", rendered,
             SOUNDFONT, path])
        path = rendered
    run(["ffmpeg", "-loglevel", "error", "-i", path, "-c:a", "pcm_s16le", "-ar", str(RATE),
         "-y", out])
    with wave.open(out) as f:
        return f.readframes(f.getnframes()), f.getnchannels()


def mixed(path):
    """What SDL's disk driver wrote: the mixer's 16-bit stereo."""
    with open(path, "rb") as f:
        return f.read(), 2


def measure(decoded):
    """How long the sound lasts, from the first to the last audible frame, and its RMS level
    over that stretch, in decibels of full scale; the channels averaged."""
    data, channels = decoded
    samples = array.array("h")
    samples.frombytes(data[: len(data) // (2 * channels) * 2 * channels])
    mono = [sum(samples[i : i + channels]) / (32768 * channels)
            for i in range(0, len(samples), channels)]
    loud = [i for i, v in enumerate(mono) if abs(v) > AUDIBLE]
    if not loud:
        return 0.0, float("-inf")
    first, last = loud[0], loud[-1]
    power = sum(v * v for v in mono[first : last + 1]) / (last - first + 1)
    return (last - first) / RATE, 10 * math.log10(max(power, 1e-12))


def check(row, role, player):
    tmp = tempfile.mkdtemp(prefix="kn-ordinary-")
    try:
        made = os.path.join(tmp, "made")
        run(row["make"].format(out=shlex.quote(made), tmp=shlex.quote(tmp)), cwd=tmp)
        played = os.path.join(tmp, NAMES[role])
        shutil.copyfile(made, played)
        mixed_path = os.path.join(tmp, "mixed.raw")
        result = subprocess.run([player, NAMES[role], role, mixed_path], cwd=tmp,
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            print(f"{row['label']} as {role}: the player failed: {result.stderr.strip()}")
            return False
        want = measure(reference(row, made, tmp))
        if role == "effect":
            want = want[0], want[1] + row["effect_gain"]
        got = measure(mixed(mixed_path))
        print(f"{row['label']} as {role}: {got[0]:.3f} s at {got[1]:.1f} dBFS; "
              f"{row['reference']} decodes {want[0]:.3f} s at {want[1]:.1f} dBFS")
        ok = abs(got[0] - want[0]) <= row["seconds"] and abs(got[1] - want[1]) <= row["decibels"]
        if not ok:
            print(f"  more than {row['seconds']} s or {row['decibels']} dB apart")
        return ok
    finally:
        shutil.rmtree(tmp)


def main(argv):
    rows = {row["label"]: {**DEFAULTS, **row} for row in ROWS}
    if argv[1:] == ["--list"]:
        print("\n".join(f"{label}.{role}" for label, row in rows.items()
                        for role in row["roles"]))
        return 0
    label, role, player = argv[1:4]
    return 0 if check(rows[label], role, os.path.abspath(player)) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
