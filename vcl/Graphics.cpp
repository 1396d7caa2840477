#include "vcl/Graphics.h"

#include <QApplication>
#include <QPalette>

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

QFont ToQFont(const TFont& font) {
    QFont q;
    const std::vector<QString> families = FontFamilies(font.Name);
    q.setFamilies(QStringList(families.begin(), families.end()));
    if (font.Height < 0)
        q.setPixelSize(-font.Height);
    else if (font.Height > 0)
        q.setPixelSize(font.Height * 3 / 4); // cell height includes the internal leading
    q.setStyleStrategy(QFont::PreferDefault);
    return q;
}
