// Colours and fonts as the forms describe them, and their Qt counterparts.
#pragma once

#include "vcl/System.h"

#include <QColor>
#include <QFont>

#include <cstdint>
#include <vector>

// A colour value with red in the lowest byte, then green, then blue. Values with the top bit
// set name a colour of the desktop's palette instead.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clWindow = 0x80000005;

inline constexpr TColor RGB(int r, int g, int b) {
    return static_cast<TColor>(r & 0xFF) | static_cast<TColor>(g & 0xFF) << 8 |
           static_cast<TColor>(b & 0xFF) << 16;
}
QColor ToQColor(TColor color);

inline constexpr int DEFAULT_CHARSET = 1;
inline constexpr int RUSSIAN_CHARSET = 204;

// Height below zero is the character height in pixels without internal leading.
struct TFont {
    AnsiString Name = "MS Sans Serif";
    int Height = -11;
    TColor Color = clWindowText;
    int Charset = DEFAULT_CHARSET;
};

// The Qt font for a form font: the named face when the desktop has it, otherwise the first face
// of FontFamilies(name) that it has.
QFont ToQFont(const TFont& font);
// The named face, then faces Debian ships with the same look and Cyrillic letters.
std::vector<QString> FontFamilies(const AnsiString& name);
