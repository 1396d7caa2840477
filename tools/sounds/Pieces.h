// The scores of everything the game plays: the six sounds of the game and the nine pieces of
// music for the keys 1 to 9.
#pragma once

#include "Score.h"

namespace sounds {

// Sounds of the game (Effects.cpp).
Piece CrossSound();   // a cross is placed: a short bright double knock, high
Piece NoughtSound();  // a nought is placed: a round soft tone, low
Piece NewGameSound(); // a harp running up
Piece WinSound();     // a fanfare rising to a held major chord
Piece LossSound();    // a trombone sinking by semitones
Piece DrawSound();    // a marimba that goes out and comes back to where it began

// Music rendered by the synthesiser (Music.cpp).
Piece Kalinka();     // «Калинка», I. Larionov
Piece Birches();     // «Берёзовая роща», our own waltz
Piece Blizzard();    // «Метель», our own
Piece Korobeiniki(); // «Коробейники», folk song
Piece March();       // «Марш», our own
Piece Lullaby();     // «Колыбельная», our own

// Music as MIDI, for General MIDI instruments (MidiMusic.cpp).
Piece MountainKing(); // «В пещере горного короля», E. Grieg
Piece Garmoshka();    // «Гармошка», our own polka
Piece Troika();       // «Тройка», our own

} // namespace sounds
