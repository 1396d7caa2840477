#include "Score.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sounds {

double KeyHz(double key) {
    return 440.0 * std::pow(2.0, (key - 69.0) / 12.0);
}

Tempo::Tempo(double bpm) : points_{{0.0, bpm}} {}

void Tempo::Change(double beat, double bpm) {
    if (beat < points_.back().beat)
        throw std::logic_error("tempo changes out of order");
    if (beat == points_.back().beat)
        points_.back().bpm = bpm;
    else
        points_.push_back({beat, bpm});
}

void Tempo::Ramp(double fromBeat, double toBeat, double fromBpm, double toBpm, double step) {
    const int steps = static_cast<int>(std::lround((toBeat - fromBeat) / step));
    if (steps < 1)
        throw std::logic_error("a tempo ramp shorter than its step");
    for (int i = 0; i <= steps; ++i)
        Change(fromBeat + i * step, fromBpm + (toBpm - fromBpm) * i / steps);
}

double Tempo::Seconds(double beat) const {
    double seconds = 0.0;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const double from = points_[i].beat;
        const double to = i + 1 < points_.size() ? points_[i + 1].beat : beat;
        if (beat <= from)
            break;
        seconds += (std::min(beat, to) - from) * 60.0 / points_[i].bpm;
    }
    return seconds;
}

namespace {

[[noreturn]] void Bad(std::string_view text, std::string_view why) {
    throw std::invalid_argument(std::string(why) + " in \"" + std::string(text) + "\"");
}

int PitchClass(char letter) {
    static constexpr int classes[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (letter < 'A' || letter > 'G')
        return -1;
    return classes[letter - 'A'];
}

// Reads a letter with its sharp or flat at `at`; returns the pitch class, or -1.
int ReadPitchClass(std::string_view text, std::size_t& at) {
    int pc = PitchClass(text[at]);
    if (pc < 0)
        return -1;
    ++at;
    if (at < text.size() && text[at] == '#') {
        ++pc;
        ++at;
    } else if (at < text.size() && text[at] == 'b') {
        --pc;
        ++at;
    }
    return (pc + 12) % 12;
}

int ReadKey(std::string_view token, std::size_t& at) {
    const int pc = ReadPitchClass(token, at);
    if (pc < 0)
        Bad(token, "no note");
    if (at >= token.size() || token[at] < '0' || token[at] > '9')
        Bad(token, "no octave");
    const int octave = token[at++] - '0';
    return 12 * (octave + 1) + pc;
}

// ":n" at `at`, a length in units (it may be a decimal, as ":1.5" or ":.5").
bool ReadLength(std::string_view token, std::size_t& at, double& length) {
    if (at >= token.size() || token[at] != ':')
        return false;
    const std::string number(token.substr(at + 1));
    std::size_t used = 0;
    length = std::stod(number, &used);
    if (used == 0 || length <= 0)
        Bad(token, "bad length");
    at += 1 + used;
    return true;
}

std::vector<std::string_view> Tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '|'))
            ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n' && text[end] != '|')
            ++end;
        if (end > at)
            tokens.push_back(text.substr(at, end - at));
        at = end;
    }
    return tokens;
}

} // namespace

Phrase Tune(std::string_view text, double unitBeats, double start, double velocity) {
    Phrase phrase{{}, start};
    double units = 1.0;
    for (std::string_view token : Tokens(text)) {
        std::size_t at = 0;
        double strength = velocity;
        if (token[0] == '>') {
            strength = std::min(1.0, velocity * 1.25);
            if (++at == token.size())
                Bad(token, "an accent on nothing");
        }
        std::vector<int> keys;
        if (token[at] == 'r') {
            ++at;
        } else {
            keys.push_back(ReadKey(token, at));
            while (at < token.size() && token[at] == '+')
                keys.push_back(ReadKey(token, ++at));
        }
        ReadLength(token, at, units);
        if (at != token.size())
            Bad(token, "unexpected text");
        const double length = units * unitBeats;
        for (int key : keys)
            phrase.notes.push_back({phrase.end, length, key, strength});
        phrase.end += length;
    }
    return phrase;
}

std::vector<Chord> Chords(std::string_view text, double unitBeats, double start) {
    static const struct {
        std::string_view name;
        std::vector<int> intervals;
    } kinds[] = {{"maj7", {0, 4, 7, 11}}, {"m7", {0, 3, 7, 10}}, {"dim", {0, 3, 6}},
                 {"sus4", {0, 5, 7}},     {"m", {0, 3, 7}},      {"7", {0, 4, 7, 10}},
                 {"6", {0, 4, 7, 9}},     {"", {0, 4, 7}}};
    std::vector<Chord> chords;
    double beat = start;
    double units = 1.0;
    for (std::string_view token : Tokens(text)) {
        std::size_t at = 0;
        const int pc = ReadPitchClass(token, at);
        if (pc < 0)
            Bad(token, "no chord root");
        const std::size_t colon = std::min(token.find(':', at), token.size());
        const std::string_view kind = token.substr(at, colon - at);
        const auto found = std::find_if(std::begin(kinds), std::end(kinds),
                                        [&](const auto& k) { return k.name == kind; });
        if (found == std::end(kinds))
            Bad(token, "unknown chord");
        at = colon;
        ReadLength(token, at, units);
        if (at != token.size())
            Bad(token, "unexpected text");
        chords.push_back({beat, units * unitBeats, 48 + pc, found->intervals});
        beat += units * unitBeats;
    }
    return chords;
}

namespace {

// The chord's notes placed at or above `key`, within the octave over it, lowest first.
std::vector<int> Voicing(const Chord& chord, int key) {
    std::vector<int> keys;
    for (int interval : chord.intervals) {
        int k = chord.root + interval;
        while (k < key)
            k += 12;
        while (k >= key + 12)
            k -= 12;
        keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

int Placed(int k, int key) {
    while (k < key)
        k += 12;
    while (k >= key + 12)
        k -= 12;
    return k;
}

} // namespace

Notes Pad(const std::vector<Chord>& chords, int key, double velocity) {
    Notes notes;
    for (const Chord& chord : chords)
        for (int k : Voicing(chord, key))
            notes.push_back({chord.beat, chord.length, k, velocity});
    return notes;
}

Notes Bass(const std::vector<Chord>& chords, double every, int key, double velocity,
           bool alternate) {
    Notes notes;
    bool fifth = false;
    for (const Chord& chord : chords) {
        for (double t = 0; t < chord.length - 1e-9; t += every) {
            const int interval = fifth && chord.intervals.size() > 2 ? chord.intervals[2] : 0;
            notes.push_back({chord.beat + t, std::min(every, chord.length - t) * 0.9,
                             Placed(chord.root + interval, key), velocity});
            fifth = alternate && !fifth;
        }
    }
    return notes;
}

Notes OomPah(const std::vector<Chord>& chords, double bar, double beat, int bassKey, int chordKey,
             double velocity) {
    Notes notes;
    bool fifth = false;
    for (const Chord& chord : chords) {
        for (double t = 0; t < chord.length - 1e-9; t += beat) {
            const double at = chord.beat + t;
            const double inBar = std::fmod(at + 1e-9, bar);
            if (inBar < 1e-6) {
                const int interval = fifth ? chord.intervals[2] : 0;
                notes.push_back({at, beat * 0.8, Placed(chord.root + interval, bassKey), velocity});
                fifth = !fifth;
            } else {
                for (int k : Voicing(chord, chordKey))
                    notes.push_back({at, beat * 0.45, k, velocity * 0.7});
            }
        }
    }
    return notes;
}

Notes Offbeats(const std::vector<Chord>& chords, double every, int key, double velocity) {
    Notes notes;
    for (const Chord& chord : chords)
        for (double t = every / 2; t < chord.length - 1e-9; t += every)
            for (int k : Voicing(chord, key))
                notes.push_back({chord.beat + t, every * 0.4, k, velocity});
    return notes;
}

Notes Arpeggio(const std::vector<Chord>& chords, double step, int key, int span, double velocity) {
    Notes notes;
    int position = 0;
    for (const Chord& chord : chords) {
        const std::vector<int> octave = Voicing(chord, key);
        std::vector<int> tones;
        for (int i = 0; static_cast<int>(tones.size()) < span; ++i)
            tones.push_back(octave[i % octave.size()] + 12 * static_cast<int>(i / octave.size()));
        const int cycle = std::max(1, 2 * span - 2);
        for (double t = 0; t < chord.length - 1e-9; t += step, ++position) {
            const int p = position % cycle;
            const int index = p < span ? p : cycle - p;
            const double accent = p == 0 ? 1.0 : 0.8;
            notes.push_back({chord.beat + t, step * 1.5, tones[index], velocity * accent});
        }
    }
    return notes;
}

Notes Drums(std::string_view pattern, int key, double step, double start, double end,
            double velocity) {
    Notes notes;
    std::size_t i = 0;
    for (double beat = start; beat < end - 1e-9; beat += step, ++i) {
        const char c = pattern[i % pattern.size()];
        if (c == 'x' || c == 'X')
            notes.push_back({beat, step * 0.5, key, c == 'X' ? velocity : velocity * 0.7});
    }
    return notes;
}

Notes Transposed(Notes notes, int semitones) {
    for (Note& n : notes)
        n.key += semitones;
    return notes;
}

Notes Shifted(Notes notes, double beats) {
    for (Note& n : notes)
        n.beat += beats;
    return notes;
}

Notes Softened(Notes notes, double factor) {
    for (Note& n : notes)
        n.velocity *= factor;
    return notes;
}

void Append(Notes& to, const Notes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace sounds
