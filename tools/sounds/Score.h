// Music as notes: what both the synthesiser and the MIDI writer read. Time is counted in beats
// (a beat is a quarter note); a tempo map turns beats into seconds for both, so a rendered piece
// and a MIDI piece of the same score keep the same time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sounds {

inline constexpr int kRate = 44100;

struct Note {
    double beat;     // when it starts
    double length;   // how long it is held, in beats
    int key;         // MIDI key number: 60 is middle C, 69 the A of 440 Hz
    double velocity; // 0 to 1
};

using Notes = std::vector<Note>;

double KeyHz(double key);

// Tempo changes at given beats; between changes the tempo holds.
class Tempo {
public:
    explicit Tempo(double bpm);
    void Change(double beat, double bpm);
    // A gradual change, written as a step every `step` beats.
    void Ramp(double fromBeat, double toBeat, double fromBpm, double toBpm, double step = 1.0);
    double Seconds(double beat) const;

    struct Point {
        double beat;
        double bpm;
    };
    const std::vector<Point>& Points() const { return points_; }

private:
    std::vector<Point> points_;
};

// A tune written down as text, read left to right from `start`:
//   "E5:2 B4 C5 | D5:2 r A4+C5+E5:4"
// a note is a letter, an optional # or b and an octave (C4 is middle C); ":n" gives its length in
// units and holds for the notes after it; "r" is a rest; "+" joins notes into a chord; "|" is a bar
// line, for the reader only; ">" before a note accents it.
struct Phrase {
    Notes notes{};
    double end; // the beat after its last note or rest
};
Phrase Tune(std::string_view text, double unitBeats, double start = 0.0, double velocity = 0.75);

// Chords written as "Am:2 E7 Dm:4" (same lengths as a tune: units that hold); the root is placed
// from C3 up. Known kinds: major, m, 7, m7, maj7, dim, sus4, 6.
struct Chord {
    double beat;
    double length;
    int root; // a MIDI key between 48 and 59
    std::vector<int> intervals;
};
std::vector<Chord> Chords(std::string_view text, double unitBeats, double start = 0.0);

// Accompaniment drawn from chords. `key` places the lowest note (a MIDI key the figure sits
// on or above), `velocity` its strength.
Notes Pad(const std::vector<Chord>& chords, int key, double velocity);
Notes Bass(const std::vector<Chord>& chords, double every, int key, double velocity,
           bool alternate);
// Bass on the first beat of each `bar`, the chord on the others ("oom-pah", the waltz).
Notes OomPah(const std::vector<Chord>& chords, double bar, double beat, int bassKey, int chordKey,
             double velocity);
// The chord on the second half of every `every` beats (the "pah" without the "oom").
Notes Offbeats(const std::vector<Chord>& chords, double every, int key, double velocity);
// The chord's notes one after another, up and down, every `step` beats.
Notes Arpeggio(const std::vector<Chord>& chords, double step, int key, int span, double velocity);

// A drum pattern over a span: `pattern` has one character a step ('x' hit, 'X' accent, '.'
// nothing), played on a General MIDI drum key and repeated until `end`.
Notes Drums(std::string_view pattern, int key, double step, double start, double end,
            double velocity);

Notes Transposed(Notes notes, int semitones);
Notes Shifted(Notes notes, double beats);
Notes Softened(Notes notes, double factor);
void Append(Notes& to, const Notes& from);

// One instrument's notes in a piece. `voice` names the synthesiser's instrument, `program`
// the General MIDI one (0-based; -1 for the drum channel).
struct Part {
    std::string voice;
    int program = 0;
    double gain = 1.0; // 0 to 1
    double pan = 0.0;  // -1 left to 1 right
    double reverb = 0.3;
    Notes notes{};
};

struct Piece {
    std::string title;
    Tempo tempo{120};
    int beatsPerBar = 4;
    int beatUnit = 4; // the time signature's lower number
    std::vector<Part> parts;
    double end = 0;     // the beat where the piece ends, before its last notes ring out
    double tail = 1.5;  // seconds left for the last notes and the room to ring out
    double room = 0.85; // the room's size for the rendered pieces, 0 to 1
    double fadeOut = 0; // seconds of fading to silence at the end
    // The whole piece's level when played from MIDI (expression, controller 11, on every
    // channel), found by ear and meter for the soundfont the game is packaged with.
    double expression = 1.0;
};

} // namespace sounds
