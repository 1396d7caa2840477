// The media files the game plays, by bare file name: looked up in the directory the game was
// started from, then in the game's installed sounds folder, so that a player's own files take
// the place of the game's.
#pragma once

#include <array>
#include <string>

inline const std::string SoundDraw = "01.mp3";
inline const std::string SoundWin = "02.mp3";
inline const std::string SoundLoss = "03.mp3";
inline const std::string SoundNewGame = "04.wav";
inline const std::string SoundCross = "05.wav";
inline const std::string SoundNought = "06.wav";

// Music for the keys 1 to 9; the tenth entry is chosen by no key.
inline const std::array<std::string, 10> MusicFiles{"1.wav", "2.wav", "3.wav", "4.mp3", "5.mp3",
                                                    "6.mp3", "7.mid", "8.mid", "9.mid", ""};
