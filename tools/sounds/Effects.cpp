// The sounds of the game. Each is a tiny score like the music's, played at 120 beats a minute
// (a beat is half a second).
#include "Pieces.h"

namespace sounds {
namespace {

Piece Sound(const char* title, double end, double tail, double room) {
    Piece piece;
    piece.title = title;
    piece.end = end;
    piece.tail = tail;
    piece.room = room;
    piece.fadeOut = 0.04;
    return piece;
}

} // namespace

// The cross's fifth, G6 and D7, lies a semitone from none of the notes the results open with
// (C, E and G for a win, B flat then A for a loss, C and G for a draw), so the winning or losing
// move never rubs against the result that follows it.
Piece CrossSound() {
    Piece piece = Sound("Крестик", 0.4, 0.1, 0.2);
    piece.parts.push_back({.voice = "tick",
                           .reverb = 0.15,
                           .notes = {{0.0, 0.12, 91, 0.85}, {0.13, 0.26, 98, 1.0}}}); // G6, D7
    return piece;
}

Piece NoughtSound() {
    Piece piece = Sound("Нолик", 0.36, 0.12, 0.2);
    piece.parts.push_back(
        {.voice = "bloop", .reverb = 0.15, .notes = {{0.0, 0.36, 67, 1.0}}}); // G4
    return piece;
}

Piece NewGameSound() {
    Piece piece = Sound("Новая игра", 1.3, 0.55, 0.5);
    piece.fadeOut = 0.25;
    Notes run;
    const int keys[] = {67, 72, 76, 79, 84}; // G4 C5 E5 G5 C6
    for (int i = 0; i < 5; ++i)
        run.push_back({0.14 * i, 1.3 - 0.14 * i, keys[i], 0.7 + 0.06 * i});
    piece.parts.push_back({.voice = "harp", .reverb = 0.35, .notes = run});
    piece.parts.push_back(
        {.voice = "bell", .gain = 0.5, .reverb = 0.4, .notes = {{0.56, 0.6, 96, 0.7}}});
    return piece;
}

Piece WinSound() {
    Piece piece = Sound("Победа", 5.6, 0.7, 0.7);
    piece.tempo = Tempo(150);
    piece.fadeOut = 0.5;
    // C5 E5 G5, then C6 held: the lead rises an octave and stays up.
    piece.parts.push_back({.voice = "trumpet",
                           .pan = -0.1,
                           .reverb = 0.3,
                           .notes = Tune(">C5:1 E5 G5 >C6:3.4", 0.5).notes});
    piece.parts.push_back({.voice = "strings",
                           .gain = 0.3,
                           .pan = 0.2,
                           .reverb = 0.4,
                           .notes = Shifted(Tune("C4+E4+G4:4", 1.0).notes, 1.5)});
    piece.parts.push_back({.voice = "bell",
                           .gain = 0.25,
                           .pan = 0.4,
                           .reverb = 0.5,
                           .notes = Tune("C6:1 E6 G6 C7:4", 0.25, 1.5, 0.6).notes});
    piece.parts.push_back(
        {.voice = "drums", .gain = 0.5, .reverb = 0.3, .notes = {{1.5, 1.0, 49, 0.7}}});
    return piece;
}

Piece LossSound() {
    Piece piece = Sound("Поражение", 4.7, 0.7, 0.55);
    piece.tempo = Tempo(120);
    piece.fadeOut = 0.5;
    // Bb4 A4 Ab4, then G4 long and wavering: each step a semitone lower.
    piece.parts.push_back(
        {.voice = "trombone", .reverb = 0.3, .notes = Tune(">Bb4:0.8 A4 Ab4 G4:2.3", 1.0).notes});
    piece.parts.push_back({.voice = "pad",
                           .gain = 0.35,
                           .reverb = 0.4,
                           .notes = Shifted(Tune("G3+Bb3+D4:2.3", 1.0).notes, 2.4)});
    piece.parts.push_back({.voice = "bass",
                           .gain = 0.5,
                           .reverb = 0.2,
                           .notes = Shifted(Tune("G2:2.2", 1.0).notes, 2.4)});
    return piece;
}

Piece DrawSound() {
    Piece piece = Sound("Ничья", 3.0, 0.6, 0.5);
    piece.tempo = Tempo(132);
    piece.fadeOut = 0.4;
    // C5 G4 C5 D5 C5 over an open fifth: neither major nor minor, and back where it began.
    piece.parts.push_back(
        {.voice = "marimba", .reverb = 0.3, .notes = Tune(">C5:1 G4 C5 D5 C5:2", 0.5).notes});
    piece.parts.push_back({.voice = "epiano",
                           .gain = 0.25,
                           .reverb = 0.4,
                           .notes = Shifted(Tune("C4+G4:1.6", 1.0).notes, 2.0)});
    return piece;
}

} // namespace sounds
