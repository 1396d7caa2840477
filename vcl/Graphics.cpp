#include "vcl/detail/Qt.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <map>

namespace vcl::detail {

double Contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ToQColor(TColor color) {
    if (color & 0x80000000u) {
        const QPalette palette = QApplication::palette();
        switch (color) {
        case clBtnFace:
            return palette.color(QPalette::Button);
        case clWindow:
            return palette.color(QPalette::Base);
        case clWindowText:
        default:
            return palette.color(QPalette::WindowText);
        }
    }
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

std::vector<QString> FontFamilies(const AnsiString& name) {
    std::vector<QString> families{QString::fromStdString(name)};
    if (name == "MS Sans Serif" || name == "Arial")
        families.insert(families.end(), {"Liberation Sans", "DejaVu Sans", "Sans Serif"});
    else if (name == "Comic Sans MS") // no comic face that Debian ships has Cyrillic letters
        families.insert(families.end(), {"Liberation Sans", "DejaVu Sans", "Sans Serif"});
    else
        families.push_back("DejaVu Sans");
    return families;
}

// The first of a form font's families that the desktop has, looked up once per name. Qt would
// otherwise ask fontconfig about every missing family each time a font is resolved; the list
// of installed families is read without that.
QString InstalledFamily(const AnsiString& name) {
    static std::map<AnsiString, QString> chosen;
    if (const auto found = chosen.find(name); found != chosen.end())
        return found->second;
    static const QStringList installed = QFontDatabase::families();
    QString family;
    for (const QString& candidate : FontFamilies(name))
        if (installed.contains(candidate, Qt::CaseInsensitive)) {
            family = candidate;
            break;
        }
    return chosen.emplace(name, family).first->second;
}

QImage ReadResourceImage(const AnsiString& resource) {
    const QString name = QString::fromStdString(resource);
    QImageReader reader(name, QFileInfo(name).suffix().toLatin1());
    // Left to guess, Qt loads every image plug-in to ask whether it knows the file.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QFont ToQFont(const TFont& font) {
    QFont q;
    // With none of them installed, Qt's own default face stands in.
    if (const QString family = InstalledFamily(font.Name); !family.isEmpty())
        q.setFamily(family);
    if (font.Height < 0)
        q.setPixelSize(-font.Height);
    else if (font.Height > 0)
        q.setPixelSize(font.Height * 3 / 4); // cell height includes the internal leading
    q.setStyleStrategy(QFont::PreferDefault);
    return q;
}

} // namespace vcl::detail
