// The three pieces written as MIDI, keys 7 to 9: General MIDI programs on their channels, for
// FluidSynth and the soundfont to play.
#include "Pieces.h"

#include <stdexcept>

namespace sounds {
namespace {

// General MIDI programs, counted from 0. Chosen to play in tune on every key a piece gives them
// through TimGM6mb, the soundfont the game is packaged with, and to stay in phase in mono:
// its accordion (21) is flat from C#5 up, and the reed organ, the same free reeds, is true
// everywhere; its string ensemble (48) drifts and its chorus cancels in mono, where the violin
// (40) is true and in phase; its glockenspiel is sharp from C7, the celesta true. The horn is
// flat on C#4 to D#4 and sharp on F4 and F#4, so it holds its pedals below them. The measured
// cents are in docs/sounds.md.
enum Program {
    Piano = 0,
    Celesta = 8,
    ReedOrgan = 20,
    AcousticBass = 32,
    Violin = 40,
    Contrabass = 43,
    Pizzicato = 45,
    Timpani = 47,
    Tuba = 58,
    Horn = 60,
    BrassSection = 61,
    Bassoon = 70,
    Clarinet = 71,
    Piccolo = 72,
    Flute = 73,
    DrumKit = -1,
};

// Parts handed out by reference, created once each in the order they are first asked for.
class Band {
public:
    explicit Band(Piece& piece) : piece_(piece) { piece_.parts.reserve(kMostParts); }
    Part& operator()(const std::string& name, int program, double gain, double pan,
                     double reverb = 0.3) {
        for (Part& part : piece_.parts)
            if (part.voice == name)
                return part;
        if (piece_.parts.size() == kMostParts)
            throw std::logic_error("too many parts");
        return piece_.parts.emplace_back(
            Part{.voice = name, .program = program, .gain = gain, .pan = pan, .reverb = reverb});
    }

private:
    static constexpr std::size_t kMostParts = 15; // the sixteen channels, less the drums'
    Piece& piece_;
};

void Add(Part& part, const Notes& notes) {
    Append(part.notes, notes);
}

// Chords struck on the steps of a pattern ('x' on, '.' off), `step` beats apart.
Notes Strummed(const std::vector<Chord>& chords, std::string_view pattern, double step, int key,
               double velocity) {
    Notes notes;
    for (const Chord& chord : chords) {
        const Notes struck = Pad({chord}, key, velocity);
        std::size_t i = 0;
        for (double t = 0; t < chord.length - 1e-9; t += step, ++i)
            if (pattern[i % pattern.size()] == 'x')
                for (Note n : struck) {
                    n.beat += t;
                    n.length = step * 0.8;
                    notes.push_back(n);
                }
    }
    return notes;
}

} // namespace

// «В пещере горного короля» (Edvard Grieg, «Пер Гюнт», 1875): the theme three times round,
// faster and louder each time, from bassoons and plucked strings to the whole orchestra.
Piece MountainKing() {
    Piece piece;
    piece.title = "В пещере горного короля";
    piece.beatsPerBar = 4;
    piece.expression = 0.329;
    Band band(piece);
    auto& bassoon = band("bassoon", Bassoon, 1.0, -0.2);
    auto& pizz = band("pizzicato", Pizzicato, 1.0, 0.2);
    auto& bass = band("contrabass", Contrabass, 0.8, 0.0);
    auto& strings = band("violins", Violin, 0.7, -0.3);
    auto& horn = band("horn", Horn, 0.6, 0.3);
    auto& brass = band("brass", BrassSection, 0.6, 0.1);
    auto& timpani = band("timpani", Timpani, 0.7, 0.0);
    auto& drums = band("drums", DrumKit, 0.6, 0.0);

    const char* theme = "B3:1 C#4 D4 E4 F#4 D4 F#4:2 | E#4:1 C#4 E#4:2 E4:1 C4 E4:2 |"
                        "B3:1 C#4 D4 E4 F#4 D4 F#4 B4 | A4:1 F#4 D4 F#4 A4:4";
    const char* answer = "F#4:1 G#4 A#4 B4 C#5 A#4 C#5:2 | D5:1 A#4 D5:2 C#5:1 A#4 C#5:2 |"
                         "F#4:1 G#4 A#4 B4 C#5 A#4 C#5 F#5 | E5:1 C#5 A#4 C#5 E5:4";
    const double roundBeats = 64;
    piece.tempo = Tempo(100);
    piece.tempo.Ramp(0, 3 * roundBeats, 100, 210, 2.0);

    double at = 0;
    for (int round = 0; round < 3; ++round) {
        const double loud = 0.8 + 0.1 * round;
        for (int phrase = 0; phrase < 4; ++phrase) {
            const bool high = phrase == 2;
            const Phrase tune = Tune(high ? answer : theme, 0.5, at, loud);
            const int pedal = high ? 30 : 35; // F#1 or B1
            if (round == 0) {
                Add(bassoon, tune.notes);
                Add(pizz, Transposed(tune.notes, -12));
            } else if (round == 1) {
                Add(strings, Transposed(tune.notes, 12));
                Add(bassoon, tune.notes);
                // The horn's pedal on C#3, not C#4, where it would sound 20 cents flat.
                Add(horn, Tune(high ? "C#3:32" : "F#3:32", 0.5, at, loud * 0.8).notes);
            } else {
                Add(strings, Transposed(tune.notes, 12));
                Add(brass, tune.notes);
                Add(pizz, Transposed(tune.notes, -12));
                for (double beat = at; beat < tune.end - 1e-9; beat += 1)
                    timpani.notes.push_back({beat, 0.5, pedal + 12, loud});
                drums.notes.push_back({at, 1, 49, loud});
                Add(drums, Drums("X.x.", 35, 1.0, at, tune.end, loud));
            }
            if (round == 1)
                for (double beat = at; beat < tune.end - 1e-9; beat += 4)
                    timpani.notes.push_back({beat, 0.5, pedal + 12, loud});
            for (double beat = at; beat < tune.end - 1e-9; beat += 1)
                bass.notes.push_back(
                    {beat, 0.45, pedal + ((static_cast<int>(beat) % 2) ? 7 : 0), loud});
            at = tune.end;
        }
    }
    // Two hammered chords, then the last one held under a timpani roll.
    const char* chord = "B2+F#3+B3+D4+F#4";
    Add(strings, Tune("B3+F#4+B4+D5:1 r:1 B3+F#4+B4+D5:1 r:1 B3+F#4+B4+D5:4", 1.0, at, 0.85).notes);
    Add(brass, Tune(std::string(chord) + ":1 r:1 " + chord + ":1 r:1 " + chord + ":4", 1.0, at, 0.8)
                   .notes);
    Add(bass, Tune("B1:1 r:1 B1:1 r:1 B1:4", 1.0, at, 0.85).notes);
    for (double beat = at + 4; beat < at + 8; beat += 0.25)
        timpani.notes.push_back({beat, 0.2, 47, 0.8});
    Add(drums, {{at, 1, 49, 0.8}, {at, 1, 35, 0.85}, {at + 2, 1, 35, 0.85}, {at + 4, 1, 49, 0.8}});
    piece.end = at + 8;
    return piece;
}

// «Гармошка», our own: a polka in G major for the accordion, with a trio in C.
Piece Garmoshka() {
    Piece piece;
    piece.title = "Гармошка";
    piece.beatsPerBar = 2;
    piece.tempo = Tempo(132);
    piece.expression = 0.472;
    Band band(piece);
    auto& lead = band("accordion", ReedOrgan, 0.9, -0.1);
    auto& chords = band("accordion chords", ReedOrgan, 0.6, 0.3);
    auto& clarinet = band("clarinet", Clarinet, 0.7, -0.35);
    auto& glock = band("celesta", Celesta, 0.6, 0.4);
    auto& tuba = band("tuba", Tuba, 0.85, 0.0);
    auto& drums = band("drums", DrumKit, 0.7, 0.0);

    const char* a = "D5:1 B4 G4 B4 | D5:2 G5 | F#5:1 E5 D5 C5 | B4:2 G4 |"
                    "A4:1 B4 C5 A4 | D5 E5 F#5 D5 | G5 F#5 E5 F#5 | G5:2 D5 |"
                    "E5:1 C5 A4 C5 | E5:2 A5 | G5:1 F#5 E5 D5 | C5:2 A4 |"
                    "B4:1 C5 D5 B4 | G4 A4 B4 G4 | A4 B4 C5 F#4 | G4:4";
    const char* aChords = "G:2 G D7 G Am D D7 G Am Am D7 D7 G Em D7 G";
    const char* b = "E5:2 G5 | C6:3 B5:1 | A5 G5 F5 E5 | D5:4 | D5:2 F5 | B5:3 A5:1 |"
                    "G5 F5 E5 D5 | C5:4";
    const char* bChords = "C:2 C F G G7 G7 G7 C";

    auto beat = [&](double from, double to, double strength) {
        Add(drums, Drums("X.x.", 36, 0.5, from, to, strength));
        Add(drums, Drums("..x.", 38, 0.5, from, to, strength * 0.7));
        Add(drums, Drums("xx", 42, 0.25, from, to, strength * 0.5));
    };
    double at = 0;
    {
        const auto intro = Chords("G:2 D7", 1.0, at);
        Add(chords, Offbeats(intro, 1.0, 55, 0.7));
        Add(tuba, Bass(intro, 1.0, 31, 0.8, true));
        beat(at, at + 4, 0.6);
        at += 4;
    }
    const struct {
        const char* tune;
        const char* harmony;
    } sections[] = {{a, aChords}, {a, aChords}, {b, bChords}, {b, bChords}, {a, aChords}};
    int number = 0;
    for (const auto& section : sections) {
        const Phrase tune = Tune(section.tune, 0.5, at, 0.8);
        const auto harmony = Chords(section.harmony, 1.0, at);
        Add(lead, tune.notes);
        if (number == 1 || number == 4)
            Add(clarinet, Transposed(tune.notes, -12));
        if (section.tune == b)
            Add(glock, Transposed(tune.notes, 12));
        Add(chords, Offbeats(harmony, 1.0, 55, 0.65));
        Add(tuba, Bass(harmony, 1.0, 31, 0.8, true));
        beat(at, tune.end, section.tune == b ? 0.55 : 0.75);
        at = tune.end;
        ++number;
    }
    Add(lead, Tune("G4+B4+D5+G5:1 r:1 D4+G4+B4+D5+G5:1 r:1", 1.0, at, 0.7).notes);
    Add(tuba, Tune("G1:1 r:1 G1:1 r:1", 1.0, at, 0.8).notes);
    Add(drums, {{at, 1, 36, 0.75}, {at + 2, 1, 36, 0.75}, {at + 2, 1, 49, 0.7}});
    piece.end = at + 4;
    return piece;
}

// «Тройка», our own: three horses at a gallop in A minor, 6/8, bells and hooves, the flute and
// then the violins.
Piece Troika() {
    Piece piece;
    piece.title = "Тройка";
    piece.beatsPerBar = 6;
    piece.beatUnit = 8;
    piece.tempo = Tempo(168);
    piece.expression = 0.363;
    Band band(piece);
    auto& flute = band("flute", Flute, 1.0, -0.15);
    auto& violins = band("violins", Violin, 0.7, 0.2);
    auto& piccolo = band("piccolo", Piccolo, 0.55, -0.3);
    auto& piano = band("piano", Piano, 0.6, 0.3);
    auto& bass = band("bass", AcousticBass, 0.9, 0.0);
    auto& drums = band("drums", DrumKit, 0.75, 0.0);

    const char* a = "E5:2 A5:1 A5:2 B5:1 | C6:2 B5:1 A5:3 | G5:2 E5:1 G5:2 A5:1 | B5:3 E5 |"
                    "F5:2 A5:1 D6:2 C6:1 | B5:2 A5:1 G#5:3 | A5:2 B5:1 C6:2 B5:1 | A5:6";
    const char* aChords = "Am:3 Am C E Dm E Am Am";
    const char* b = "G5:2 C6:1 C6:2 D6:1 | E6:2 D6:1 C6:3 | A5:2 F5:1 A5:2 C6:1 | B5:3 G5 |"
                    "C6:2 B5:1 A5:2 G5:1 | F5:2 E5:1 D5:3 | E5:2 F5:1 G5:2 B4:1 | C5:3 E5";
    const char* bChords = "C:3 C F G Am Dm G C";

    auto gallop = [&](double from, double to, double strength) {
        Add(drums, Drums("x.xx.x", 54, 0.5, from, to, strength));
        Add(drums, Drums("X.....", 81, 0.5, from, to, strength * 0.6));
        Add(drums, Drums("x..x..", 76, 0.5, from, to, strength * 0.7));
        Add(drums, Drums(".x..x.", 77, 0.5, from, to, strength * 0.7));
    };
    double at = 0;
    {
        const auto intro = Chords("Am:3 Am", 1.0, at);
        Add(piano, Strummed(intro, "x.xx.x", 0.5, 57, 0.6));
        Add(bass, Bass(intro, 1.5, 33, 0.8, true));
        gallop(at, at + 6, 0.7);
        at += 6;
    }
    const struct {
        const char* tune;
        const char* harmony;
    } sections[] = {{a, aChords}, {a, aChords}, {b, bChords},
                    {b, bChords}, {a, aChords}, {a, aChords}};
    int number = 0;
    for (const auto& section : sections) {
        if (number == 4)
            piece.tempo.Ramp(at, at + 48, 168, 192, 3.0);
        const double loud = number >= 4 ? 0.85 : 0.8;
        const Phrase tune = Tune(section.tune, 0.5, at, loud);
        const auto harmony = Chords(section.harmony, 1.0, at);
        if (number == 0 || number == 2)
            Add(flute, Softened(tune.notes, 1.2));
        else
            Add(violins, tune.notes);
        if (number >= 4)
            Add(piccolo, Transposed(tune.notes, 12));
        Add(piano, Strummed(harmony, "x.xx.x", 0.5, 57, loud * 0.7));
        Add(bass, Bass(harmony, 1.5, 33, loud, true));
        gallop(at, tune.end, loud);
        at = tune.end;
        ++number;
    }
    Add(violins, Tune("A4+C5+E5+A5:1.5 r:1.5 A4+C5+E5+A5:3", 1.0, at, 0.75).notes);
    Add(piano, Tune("A3+C4+E4+A4:1.5 r:1.5 A3+C4+E4+A4:3", 1.0, at, 0.65).notes);
    Add(bass, Tune("A1:1.5 r:1.5 A1:3", 1.0, at, 0.8).notes);
    Add(drums, {{at, 1, 81, 0.7}, {at + 3, 1, 49, 0.65}, {at + 3, 1, 54, 0.7}});
    piece.end = at + 6;
    return piece;
}

} // namespace sounds
