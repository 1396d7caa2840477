// The six pieces the synthesiser renders: keys 1 to 3 as WAV, 4 to 6 as MP3. Each is built
// section by section from a tune and its chords, with a new arrangement each time round.
#include "Pieces.h"

#include <stdexcept>

namespace sounds {
namespace {

// The parts of a piece by name, filled section by section.
class Arrangement {
public:
    // Parts are handed out by reference, so the list must never move.
    explicit Arrangement(Piece& piece) : piece_(piece) { piece_.parts.reserve(kMostParts); }

    Part& operator()(const std::string& name, const Part& settings) {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name)
                return piece_.parts[i];
        if (names_.size() == kMostParts)
            throw std::logic_error("too many parts");
        names_.push_back(name);
        return piece_.parts.emplace_back(settings);
    }

private:
    static constexpr std::size_t kMostParts = 16;
    Piece& piece_;
    std::vector<std::string> names_;
};

void Add(Part& part, const Notes& notes) {
    Append(part.notes, notes);
}

} // namespace

// «Калинка» (Ivan Larionov, 1860): the held «Ах!» notes, the slow verse on the accordion, then
// the refrain on the balalaika, faster each time round.
Piece Kalinka() {
    Piece piece;
    piece.title = "Калинка";
    piece.beatsPerBar = 2;
    piece.tempo = Tempo(60);
    piece.room = 0.75;
    Arrangement parts(piece);
    auto& accordion = parts("accordion", {.voice = "accordion", .gain = 0.8, .pan = -0.15});
    auto& lead = parts("lead", {.voice = "pluck", .gain = 0.9, .pan = 0.1, .reverb = 0.25});
    auto& strum = parts("strum", {.voice = "pluck", .gain = 0.4, .pan = 0.35, .reverb = 0.2});
    auto& bass = parts("bass", {.voice = "bass", .gain = 0.7, .reverb = 0.1});
    auto& pad = parts("pad", {.voice = "pad", .gain = 0.5, .pan = -0.3});
    auto& drums = parts("drums", {.voice = "drums", .gain = 0.5, .pan = 0.2, .reverb = 0.15});

    double at = 0;
    // «Ах!»: two long notes.
    Add(accordion, Tune(">D5:4 C5:4", 0.5, at, 0.8).notes);
    Add(pad, Pad(Chords("Dm:2 C7:2", 1.0, at), 50, 0.5));
    at += 4;

    piece.tempo.Change(at, 100);
    const char* verse = "A4:1 C5 Bb4 A4:.5 G4 | F4:2 C4 | A4:1 C5 Bb4 A4:.5 G4 | F4:2 C4 |"
                        "D4:2 D4:1 E4 | G4 F4 E4 D4 | C4:2 C4 | C4 C5 |"
                        "A4:1 C5 G4 A4 | F4:2 C4 | A4:1 C5 G4 A4 | F4:2 C4 |"
                        "D4:2 D4:1 E4 | G4 F4 E4 D4 | C5:2 Bb4 | A4:4";
    const auto verseChords = Chords("F:1 C7 F:2 F:1 C7 F:2 Bb G7 C C F:1 C7 F:2 F:1 C7 F:2 "
                                    "Bb G7 C:1 Gm A7:2",
                                    1.0, at);
    const Phrase verseTune = Tune(verse, 0.5, at, 0.75);
    Add(accordion, Transposed(verseTune.notes, 12));
    Add(pad, Pad(verseChords, 53, 0.45));
    Add(bass, Bass(verseChords, 1.0, 41, 0.6, true));
    at = verseTune.end;

    // The refrain: «Калинка, калинка, калинка моя...», each round taken twice.
    const char* refrain = "A4:2 | G4:2 E4:1 F4 | G4:2 E4:1 F4 | G4:2 F4:1 E4 | D4:2 A4:1 A4 |"
                          "G4:1.5 F4:.5 E4:1 F4 | G4:2 E4:1 F4 | G4:2 F4:1 E4 | D4:2";
    const char* refrainChords = "Dm:1 A7:2 A7 A7 Dm A7 A7 A7 Dm:1";
    const double rounds[] = {132, 166};
    for (int round = 0; round < 2; ++round) {
        piece.tempo.Change(at, rounds[round]);
        for (int twice = 0; twice < 2; ++twice) {
            const Phrase tune = Tune(refrain, 0.5, at, 0.8 + 0.1 * round);
            const auto chords = Chords(refrainChords, 1.0, at);
            Add(lead, Transposed(tune.notes, 12));
            if (round == 1)
                Add(accordion, Softened(tune.notes, 0.7));
            Add(strum, Offbeats(chords, 1.0, 57, 0.6));
            Add(bass, Bass(chords, 1.0, 38, 0.7, true));
            if (round == 1) {
                Add(drums, Drums("X.x.", 36, 0.5, at, tune.end, 0.8));
                Add(drums, Drums(".x.x", 54, 0.5, at, tune.end, 0.6));
            }
            at = tune.end;
        }
    }
    // The last «моя!»: D5 over the D minor chord.
    Add(lead, Tune(">D5+A5:2", 1.0, at, 1.0).notes);
    Add(accordion, Tune("D4+F4+A4+D5:2", 1.0, at, 0.8).notes);
    Add(bass, Tune("D2:2", 1.0, at, 0.8).notes);
    Add(drums, {{at, 1.0, 36, 0.9}, {at, 1.0, 49, 0.6}});
    piece.end = at + 2;
    piece.tail = 2.0;
    return piece;
}

// «Берёзовая роща», our own: a slow waltz in G major, the flute over a harp.
Piece Birches() {
    Piece piece;
    piece.title = "Берёзовая роща";
    piece.beatsPerBar = 3;
    piece.tempo = Tempo(132);
    piece.room = 0.85;
    Arrangement parts(piece);
    auto& flute = parts("flute", {.voice = "flute", .gain = 0.85, .pan = -0.1, .reverb = 0.4});
    auto& harp = parts("harp", {.voice = "harp", .gain = 0.5, .pan = 0.3, .reverb = 0.35});
    auto& pad = parts("pad", {.voice = "pad", .gain = 0.45, .pan = -0.3, .reverb = 0.5});
    auto& bell = parts("bell", {.voice = "bell", .gain = 0.3, .pan = 0.4, .reverb = 0.5});

    const char* a = "B4:2 D5:1 | G5:3 | F#5:1 E5 D5 | E5:2 B4:1 | C5:2 E5:1 | A5:2 G5:1 |"
                    "F#5:1 E5 F#5 | D5:3";
    const char* a2 = "B4:2 D5:1 | G5:3 | A5:1 G5 F#5 | E5:2 D5:1 | C5:2 E5:1 | D5:1 C5 A4 |"
                     "F#4:2 A4:1 | G4:3";
    const char* b = "E5:2 F#5:1 | G5:2 E5:1 | B5:2 A5:1 | G5:3 | F#5:2 G5:1 | A5:2 F#5:1 |"
                    "D5:2 E5:1 | F#5:3";
    const struct {
        const char* tune;
        const char* chords;
    } sections[] = {{nullptr, "G:3 G"},
                    {a, "G:3 G D Em C Am D D7"},
                    {a2, "G:3 G D Em C D7 D7 G"},
                    {b, "Em:3 C G C D D Bm D7"},
                    {a2, "G:3 G D Em C D7 D7 G"}};
    double at = 0;
    int number = 0;
    for (const auto& section : sections) {
        const auto chords = Chords(section.chords, 1.0, at);
        Add(harp, OomPah(chords, 3.0, 1.0, 43, 55, 0.7));
        Add(pad, Pad(chords, 55, 0.4));
        if (section.tune != nullptr) {
            const Phrase tune = Tune(section.tune, 1.0, at, 0.75);
            Add(flute, tune.notes);
            if (number == 4) // the last time round the bells join the flute an octave up
                Add(bell, Transposed(tune.notes, 12));
            at = tune.end;
        } else {
            at = chords.back().beat + chords.back().length;
        }
        ++number;
    }
    Add(harp, Tune("G2+D3+B3+G4:3", 1.0, at, 0.7).notes);
    Add(pad, Tune("G3+B3+D4:3", 1.0, at, 0.4).notes);
    Add(bell, Tune("G6:3", 1.0, at, 0.5).notes);
    piece.end = at + 3;
    piece.tail = 2.5;
    return piece;
}

// «Метель», our own: E minor in 6/8, a music box over a harp that never stops turning.
Piece Blizzard() {
    Piece piece;
    piece.title = "Метель";
    piece.beatsPerBar = 6;
    piece.beatUnit = 8;
    piece.tempo = Tempo(100);
    piece.room = 0.9;
    Arrangement parts(piece);
    auto& box = parts("box", {.voice = "bell", .gain = 0.9, .pan = 0.1, .reverb = 0.45});
    auto& harp = parts("harp", {.voice = "harp", .gain = 0.5, .pan = -0.3, .reverb = 0.4});
    auto& strings = parts("strings", {.voice = "strings", .gain = 0.45, .pan = 0.3, .reverb = 0.5});
    auto& bass = parts("bass", {.voice = "bass", .gain = 0.5, .reverb = 0.2});

    const char* tune = "B5:3 A5:2 G5:1 | G5:3 E5 | A5:2 B5:1 C6:2 B5:1 | A5:3 F#5 |"
                       "G5:2 F#5:1 E5:2 G5:1 | E5:3 C5 | D5:2 E5:1 F#5:2 A5:1 | B5:6 |"
                       "E6:3 D6:2 B5:1 | C6:3 G5 | A5:2 C6:1 E6:2 C6:1 | B5:6 |"
                       "G5:2 A5:1 B5:2 G5:1 | E5:3 G5 | F#5:2 D#5:1 F#5:2 A5:1 | E5:6";
    const auto chords = Chords("Em:3 Em Em Em Am B7 Em C D B7 Em C Am B7 Em C B7 Em Em Em", 1.0);
    Add(harp, Arpeggio(chords, 0.5, 52, 6, 0.6));
    Add(bass, Bass(chords, 3.0, 40, 0.55, false));
    // The strings come in for the second half.
    std::vector<Chord> later(chords.begin() + 10, chords.end());
    Add(strings, Pad(later, 59, 0.5));
    Add(box, Tune(tune, 0.5, 6.0, 0.75).notes);
    Add(box, Tune("E6:6", 0.5, 54.0, 0.6).notes);
    piece.end = 60;
    piece.tail = 3.0;
    piece.fadeOut = 2.0;
    return piece;
}

// «Коробейники» (folk song, words by N. Nekrasov): bells and brass in A minor, a slow verse on
// the flute, then a tone higher and faster.
Piece Korobeiniki() {
    Piece piece;
    piece.title = "Коробейники";
    piece.beatsPerBar = 2;
    piece.tempo = Tempo(144);
    piece.room = 0.7;
    Arrangement parts(piece);
    auto& bell = parts("bell", {.voice = "bell", .gain = 0.75, .pan = 0.25, .reverb = 0.3});
    auto& brass = parts("brass", {.voice = "brass", .gain = 0.75, .pan = -0.2, .reverb = 0.25});
    auto& flute = parts("flute", {.voice = "flute", .gain = 0.8, .pan = 0.1, .reverb = 0.45});
    auto& bass = parts("bass", {.voice = "bass", .gain = 0.75, .reverb = 0.1});
    auto& strings =
        parts("strings", {.voice = "strings", .gain = 0.5, .pan = -0.35, .reverb = 0.5});
    auto& drums = parts("drums", {.voice = "drums", .gain = 0.55, .reverb = 0.12});

    const char* theme = "E5:2 B4:1 C5 | D5:2 C5:1 B4 | A4:2 A4:1 C5 | E5:2 D5:1 C5 |"
                        "B4:3 C5:1 | D5:2 E5 | C5 A4 | A4:4 |"
                        "r:1 D5:2 F5:1 | A5:2 G5:1 F5 | E5:3 C5:1 | E5:2 D5:1 C5 |"
                        "B4:2 B4:1 C5 | D5:2 E5 | C5 A4 | A4:4";
    const char* harmony = "Am:2 E Am Am E E Am Am Dm Dm C C E E Am Am";

    auto drive = [&](double from, double to, double strength) {
        Add(drums, Drums("X.x.", 36, 0.5, from, to, strength));
        Add(drums, Drums("..x...X.", 38, 0.5, from, to, strength * 0.8));
        Add(drums, Drums(".x", 42, 0.5, from, to, strength * 0.6));
    };
    double at = 0;
    // Four bars of bass and drums to start.
    {
        const auto chords = Chords("Am:2 E Am E", 1.0, at);
        Add(bass, Bass(chords, 0.5, 33, 0.7, true));
        drive(at, at + 8, 0.7);
        at += 8;
    }
    for (int round = 0; round < 2; ++round) {
        const Phrase tune = Tune(theme, 0.5, at, 0.8);
        const auto chords = Chords(harmony, 1.0, at);
        if (round == 0) {
            Add(bell, tune.notes);
        } else {
            Add(brass, Transposed(tune.notes, -12));
            Add(bell, Arpeggio(chords, 0.25, 69, 4, 0.45));
        }
        Add(bass, Bass(chords, 0.5, 33, 0.75, true));
        drive(at, tune.end, 0.8);
        at = tune.end;
    }
    // A slow verse on the flute over the strings.
    piece.tempo.Change(at, 88);
    {
        const Phrase half = Tune("E5:2 B4:1 C5 | D5:2 C5:1 B4 | A4:2 A4:1 C5 | E5:2 D5:1 C5 |"
                                 "B4:3 C5:1 | D5:2 E5 | C5 A4 | A4:4",
                                 0.5, at, 0.75);
        const auto chords = Chords("Am:2 E Am Am E E Am Am", 1.0, at);
        Add(flute, half.notes);
        Add(strings, Pad(chords, 57, 0.55));
        Add(bass, Bass(chords, 2.0, 33, 0.55, false));
        at = half.end;
    }
    // A tone higher and faster, everyone together.
    piece.tempo.Change(at, 168);
    {
        const Phrase tune = Tune(theme, 0.5, at, 0.9);
        const auto chords = Chords(harmony, 1.0, at);
        Add(bell, Transposed(tune.notes, 2));
        Add(brass, Transposed(tune.notes, 2 - 12));
        Add(strings, Transposed(Pad(chords, 57, 0.4), 2));
        Add(bass, Transposed(Bass(chords, 0.5, 33, 0.8, true), 2));
        drive(at, tune.end, 0.9);
        at = tune.end;
    }
    // The end: B minor, struck twice.
    Add(brass, Tune(">B3+F#4+B4:1 r:1 >B3+F#4+B4:2", 1.0, at, 1.0).notes);
    Add(bass, Tune("B1:1 r:1 B1:2", 1.0, at, 0.9).notes);
    Add(drums, {{at, 1.0, 36, 1.0}, {at + 2, 1.0, 36, 1.0}, {at + 2, 1.0, 49, 0.8}});
    piece.end = at + 4;
    piece.tail = 2.5;
    return piece;
}

// «Марш», our own: a march in B flat with a softer trio in E flat.
Piece March() {
    Piece piece;
    piece.title = "Марш";
    piece.beatsPerBar = 2;
    piece.tempo = Tempo(116);
    piece.room = 0.6;
    Arrangement parts(piece);
    auto& brass = parts("brass", {.voice = "brass", .gain = 0.8, .pan = -0.15, .reverb = 0.25});
    auto& flute = parts("flute", {.voice = "flute", .gain = 0.75, .pan = 0.2, .reverb = 0.35});
    auto& glock = parts("glock", {.voice = "bell", .gain = 0.45, .pan = 0.35, .reverb = 0.35});
    auto& band = parts("band", {.voice = "brass", .gain = 0.4, .pan = 0.25, .reverb = 0.2});
    auto& tuba = parts("tuba", {.voice = "bass", .gain = 0.8, .reverb = 0.1});
    auto& drums = parts("drums", {.voice = "drums", .gain = 0.55, .reverb = 0.15});

    const char* a = "F4:1 Bb4 D5 F5 | F5:3 D5:1 | Eb5 D5 C5 Bb4 | C5:2 F4 |"
                    "G4:1 C5 Eb5 G5 | G5:3 Eb5:1 | D5 C5 Bb4 A4 | Bb4:2 r |"
                    "F4:1 Bb4 D5 F5 | Bb5:3 A5:1 | G5 F5 E5 G5 | F5:2 r |"
                    "Eb5:1 D5 C5 Bb4 | A4 C5 F5:2 | D5:1 C5 Bb4 A4 | Bb4:2 r";
    const char* aChords = "Bb:2 Bb F7 F7 Cm Cm F7 Bb Bb Bb C7 F Cm F F7 Bb";
    const char* trio = "G5:3 F5:1 | Eb5:2 Bb4 | C5:1 D5 Eb5 F5 | G5:4 |"
                       "Ab5:3 G5:1 | F5:2 D5 | Eb5:1 F5 G5 Ab5 | Bb5:4 |"
                       "G5:3 F5:1 | Eb5:2 Bb4 | C5:1 D5 Eb5 C5 | Bb4:2 G4 |"
                       "Ab4:1 C5 F5 D5 | Bb4 D5 F5 Ab5 | G5:2 F5 | Eb5:4";
    const char* trioChords = "Eb:2 Eb Ab Eb Fm Bb7 Ab Bb7 Eb Eb Ab Eb Fm Bb7 Bb7 Eb";

    auto marching = [&](double from, double to, double strength) {
        Add(drums, Drums("X.x.", 36, 0.5, from, to, strength));
        Add(drums, Drums(".x.x.xxx", 38, 0.25, from, to, strength * 0.7));
        Add(drums, Drums("X...............", 49, 0.5, from, to, strength * 0.6));
    };
    double at = 0;
    Add(drums, Drums("xxxxxxxxxxxxxxX.", 38, 0.25, at, at + 4, 0.7)); // the roll before the band
    at += 4;
    for (int round = 0; round < 3; ++round) {
        const bool isTrio = round == 1;
        const Phrase tune = Tune(isTrio ? trio : a, 0.5, at, isTrio ? 0.7 : 0.85);
        const auto chords = Chords(isTrio ? trioChords : aChords, 1.0, at);
        Add(tuba, Bass(chords, 1.0, 34, 0.75, true));
        Add(band, Offbeats(chords, 1.0, 58, 0.55));
        if (isTrio) {
            Add(flute, tune.notes);
            Add(glock, Transposed(tune.notes, 12));
            Add(drums, Drums("X.x.", 36, 0.5, at, tune.end, 0.5));
        } else {
            Add(brass, tune.notes);
            if (round == 2)
                Add(glock, Transposed(tune.notes, 12));
            marching(at, tune.end, 0.8);
        }
        at = tune.end;
    }
    Add(brass, Tune(">Bb3+F4+Bb4+D5:1 r:1 >Bb3+F4+Bb4+D5:2", 1.0, at, 1.0).notes);
    Add(tuba, Tune("Bb1:1 r:1 Bb1:2", 1.0, at, 0.9).notes);
    Add(drums, {{at, 1, 36, 1.0}, {at, 1, 49, 0.8}, {at + 2, 1, 36, 1.0}, {at + 2, 1, 49, 0.9}});
    piece.end = at + 4;
    piece.tail = 2.0;
    return piece;
}

// «Колыбельная», our own: a lullaby in F major on the electric piano, a middle part in D minor
// on the flute, then a music box.
Piece Lullaby() {
    Piece piece;
    piece.title = "Колыбельная";
    piece.beatsPerBar = 3;
    piece.tempo = Tempo(88);
    piece.room = 0.9;
    Arrangement parts(piece);
    auto& keys = parts("keys", {.voice = "epiano", .gain = 0.9, .pan = -0.1, .reverb = 0.45});
    auto& flute = parts("flute", {.voice = "flute", .gain = 0.75, .pan = 0.15, .reverb = 0.5});
    auto& box = parts("box", {.voice = "bell", .gain = 0.6, .pan = 0.2, .reverb = 0.55});
    auto& harp = parts("harp", {.voice = "harp", .gain = 0.45, .pan = 0.35, .reverb = 0.45});
    auto& pad = parts("pad", {.voice = "pad", .gain = 0.45, .pan = -0.35, .reverb = 0.6});

    const char* a = "A4:2 C5:1 | F5:2 E5:1 | D5:2 C5:1 | A4:3 | Bb4:2 D5:1 | G5:2 F5:1 |"
                    "E5:2 D5:1 | C5:3 | A4:2 C5:1 | F5:2 A5:1 | G5:2 F5:1 | D5:3 |"
                    "Bb4:1 D5 F5 | E5:2 G5:1 | F5:3 | F5:3";
    const char* aChords = "F:3 F Bb F Gm Gm C C7 F Dm C7 Bb Bb C F F";
    const char* b = "D5:2 E5:1 | F5:2 D5:1 | A5:2 G5:1 | F5:3 | E5:2 F5:1 | G5:2 E5:1 |"
                    "C#5:2 D5:1 | E5:3";
    const char* bChords = "Dm:3 Dm F Dm C C A7 A7";

    double at = 0;
    {
        const auto chords = Chords("F:3 F", 1.0, at);
        Add(harp, Arpeggio(chords, 0.5, 53, 6, 0.55));
        at += 6;
    }
    const struct {
        const char* tune;
        const char* chords;
        Part* lead;
    } sections[] = {{a, aChords, &keys}, {b, bChords, &flute}, {a, aChords, &box}};
    for (const auto& section : sections) {
        const Phrase tune = Tune(section.tune, 1.0, at, 0.7);
        const auto chords = Chords(section.chords, 1.0, at);
        Add(*section.lead, tune.notes);
        if (section.lead == &box)
            Add(keys, Softened(Transposed(tune.notes, -12), 0.55));
        Add(harp, Arpeggio(chords, 0.5, 53, 6, 0.5));
        Add(pad, Pad(chords, 53, 0.4));
        at = tune.end;
    }
    Add(keys, Tune("F3+C4+F4+A4:6", 1.0, at, 0.6).notes);
    Add(pad, Tune("F3+A3+C4:6", 1.0, at, 0.4).notes);
    Add(box, Tune("F6:6", 1.0, at, 0.45).notes);
    piece.end = at + 6;
    piece.tail = 3.0;
    piece.fadeOut = 2.5;
    return piece;
}

} // namespace sounds
