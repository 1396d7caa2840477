// The layer's own values in Qt's terms: colours, fonts and rectangles.
#pragma once

#include "vcl/Graphics.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>

#include <vector>

namespace vcl::detail {

QColor ToQColor(TColor color);
// Contrast of two colours as the web's accessibility guidelines reckon it, 1 to 21.
double Contrast(const QColor& a, const QColor& b);
// The Qt font for a form font: the named face when the desktop has it, otherwise the first face
// of FontFamilies(name) that it has.
QFont ToQFont(const TFont& font);
// An image of the program's own resources, read as the format its name ends in.
QImage ReadResourceImage(const AnsiString& resource);
// The named face, then faces Debian ships with the same look and Cyrillic letters.
std::vector<QString> FontFamilies(const AnsiString& name);

inline QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}
inline TRect ToTRect(const QRect& r) {
    return TRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

} // namespace vcl::detail
