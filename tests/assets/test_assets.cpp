// The committed pictures, read back with Qt: the cell pictures from the compiled-in resources
// the game loads them from, the icons from assets/.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr QRgb Navy = 0xFF000080, White = 0xFFFFFFFF, Magenta = 0xFFFF00FF, Lime = 0xFF00FF00,
               Black = 0xFF000000;

// The standard 16-colour Windows palette.
const QList<QRgb> StandardPalette{
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

unsigned Le16(const QByteArray& b, int at) {
    return std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8;
}
unsigned Le32(const QByteArray& b, int at) {
    return Le16(b, at) | Le16(b, at + 2) << 16;
}

QString AssetFile(const char* name) {
    return QString(KN_ASSETS_DIR "/") + name;
}

QImage Picture(const char* name) {
    return QImage(QString(":/") + name).convertToFormat(QImage::Format_ARGB32);
}

std::set<QRgb> Colours(const QImage& image) {
    std::set<QRgb> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            found.insert(image.pixel(x, y));
    return found;
}

// Lengths and first pixels of the runs of `colour` met walking from (x, y) in steps (dx, dy).
struct Span {
    int start, length;
};
std::vector<Span> Spans(const QImage& image, int x, int y, int dx, int dy, QRgb colour) {
    std::vector<Span> runs;
    for (int i = 0; image.valid(x, y); ++i, x += dx, y += dy) {
        if (image.pixel(x, y) != colour)
            continue;
        if (runs.empty() || runs.back().start + runs.back().length != i)
            runs.push_back({i, 0});
        ++runs.back().length;
    }
    return runs;
}

} // namespace

class CellPicture : public testing::TestWithParam<const char*> {};

TEST_P(CellPicture, IsA50x50FourBitBitmapWithTheStandardPalette) {
    const QByteArray file = ReadAll(QString(":/") + GetParam());
    ASSERT_GE(file.size(), 54 + 64);
    EXPECT_EQ(file.left(2), "BM");
    EXPECT_EQ(Le32(file, 14), 40u); // BITMAPINFOHEADER
    EXPECT_EQ(Le32(file, 18), 50u);
    EXPECT_EQ(Le32(file, 22), 50u);
    EXPECT_EQ(Le16(file, 28), 4u); // bits per pixel
    EXPECT_EQ(Le32(file, 30), 0u); // uncompressed
    EXPECT_EQ(Le32(file, 10), 54u + 64u);

    const QImage image(QString(":/") + GetParam());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(50, 50));
    EXPECT_EQ(image.colorTable(), StandardPalette);
}

// Each picture looks the same turned over either way or about its diagonal. The frame is centred
// on the whole picture; the marks are centred on pixel 24 and the last row and column stay white.
TEST_P(CellPicture, IsSymmetric) {
    const QImage image = Picture(GetParam());
    const int doubledCentre = std::string(GetParam()) == "empty.bmp" ? 49 : 48;
    auto mirrored = [&](int x, int y) { return image.valid(x, y) ? image.pixel(x, y) : White; };
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            const QRgb p = image.pixel(x, y);
            ASSERT_EQ(p, image.pixel(y, x)) << x << "," << y;
            ASSERT_EQ(p, mirrored(doubledCentre - x, y)) << x << "," << y;
            ASSERT_EQ(p, mirrored(x, doubledCentre - y)) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Assets, CellPicture, testing::Values("empty.bmp", "cross.bmp", "nought.bmp"),
    [](const auto& info) {
        return std::string(info.param).substr(0, std::string(info.param).find('.'));
    });

TEST(EmptyPicture, WhiteWithANavyFrameThreePixelsWide) {
    const QImage image = Picture("empty.bmp");
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            const int fromEdge = std::min({x, y, 49 - x, 49 - y});
            ASSERT_EQ(image.pixel(x, y), fromEdge < 3 ? Navy : White) << x << "," << y;
        }
}

TEST(CrossPicture, MagentaDiagonalsFromPixel1To47) {
    const QImage image = Picture("cross.bmp");
    EXPECT_EQ(Colours(image), (std::set<QRgb>{White, Magenta}));
    struct Point {
        int x, y;
        QRgb colour;
    };
    for (const Point& p : std::vector<Point>{{24, 24, Magenta},
                                             {1, 1, Magenta},
                                             {47, 47, Magenta},
                                             {47, 1, Magenta},
                                             {1, 47, Magenta},
                                             {12, 12, Magenta},
                                             {36, 12, Magenta},
                                             {0, 0, White},
                                             {48, 48, White},
                                             {49, 0, White},
                                             {24, 1, White},
                                             {1, 24, White},
                                             {24, 47, White},
                                             {47, 24, White},
                                             {24, 10, White},
                                             {10, 24, White}})
        EXPECT_EQ(image.pixel(p.x, p.y), p.colour) << p.x << "," << p.y;

    // Across each stroke, a row holds a run of about 6 * sqrt 2 pixels, centred on the diagonal.
    for (int y = 4; y <= 18; ++y) {
        const std::vector<Span> runs = Spans(image, 0, y, 1, 0, Magenta);
        ASSERT_EQ(runs.size(), 2u) << "row " << y;
        for (const Span& run : runs) {
            EXPECT_GE(run.length, 6) << "row " << y;
            EXPECT_LE(run.length, 11) << "row " << y;
        }
        EXPECT_LE(std::abs(2 * runs[0].start + runs[0].length - 1 - 2 * y), 1) << "row " << y;
    }
    // The strokes stop at pixels 1 and 47.
    EXPECT_TRUE(Spans(image, 0, 0, 1, 0, Magenta).empty());
    EXPECT_TRUE(Spans(image, 0, 48, 1, 0, Magenta).empty());
    EXPECT_FALSE(Spans(image, 0, 1, 1, 0, Magenta).empty());
}

TEST(NoughtPicture, LimeRingFromPixel2To46) {
    const QImage image = Picture("nought.bmp");
    EXPECT_EQ(Colours(image), (std::set<QRgb>{White, Lime}));
    EXPECT_EQ(image.pixel(24, 24), White);

    // Walking out from the centre in each of eight directions crosses the ring once; along the
    // axes it is 4 to 7 pixels thick and ends 22 pixels out, at pixel 2 or 46.
    struct Direction {
        int dx, dy;
    };
    for (const Direction& d : std::vector<Direction>{
             {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}}) {
        const std::vector<Span> runs = Spans(image, 24, 24, d.dx, d.dy, Lime);
        ASSERT_EQ(runs.size(), 1u) << d.dx << "," << d.dy;
        const double step = std::hypot(d.dx, d.dy);
        EXPECT_GE(runs[0].length * step, 4 - step) << d.dx << "," << d.dy;
        EXPECT_LE(runs[0].length * step, 7 + step) << d.dx << "," << d.dy;
        if (d.dx == 0 || d.dy == 0) {
            EXPECT_EQ(runs[0].start + runs[0].length - 1, 22) << d.dx << "," << d.dy;
            EXPECT_GE(runs[0].length, 4);
            EXPECT_LE(runs[0].length, 7);
        }
    }
}

TEST(Icon, IcoIsThe32PixelPngIn16Colours) {
    const QByteArray ico = ReadAll(AssetFile("icon.ico"));
    ASSERT_GE(ico.size(), 22 + 40);
    EXPECT_EQ(Le16(ico, 2), 1u); // icon
    EXPECT_EQ(Le16(ico, 4), 1u); // one image
    EXPECT_EQ(std::uint8_t(ico[6]), 32);
    EXPECT_EQ(std::uint8_t(ico[7]), 32);
    EXPECT_EQ(std::uint8_t(ico[8]), 16); // colours
    EXPECT_EQ(Le16(ico, 12), 4u);        // bits per pixel
    EXPECT_EQ(Le16(ico, 22 + 14), 4u);

    const QImage fromIco =
        QImage(AssetFile("icon.ico"), "ICO").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage fromPng =
        QImage(AssetFile("icon-32.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(fromIco.isNull());
    EXPECT_EQ(fromIco.size(), QSize(32, 32));
    EXPECT_TRUE(fromIco == fromPng);
    EXPECT_TRUE(QImage(":/icon-32.png") == QImage(AssetFile("icon-32.png")));
    EXPECT_TRUE(QImage(":/icon-128.png") == QImage(AssetFile("icon-128.png")));
}

class IconSize : public testing::TestWithParam<int> {};

TEST_P(IconSize, GridAndFourMarksOnATransparentGround) {
    const int n = GetParam();
    const QImage icon = QImage(AssetFile(("icon-" + std::to_string(n) + ".png").c_str()))
                            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(n, n));
    for (QPoint corner : {QPoint(0, 0), QPoint(n - 1, 0), QPoint(0, n - 1), QPoint(n - 1, n - 1)})
        EXPECT_EQ(qAlpha(icon.pixel(corner)), 0) << corner.x() << "," << corner.y();

    // Two solid black lines each way, near a third and two thirds across; they bound the
    // squares: bounds[0] for columns, bounds[1] for rows, each square from bounds[2i] up to
    // bounds[2i + 1].
    std::array<std::array<int, 6>, 2> bounds;
    for (int across = 0; across < 2; ++across) {
        const std::vector<Span> lines =
            across ? Spans(icon, n / 6, 0, 0, 1, Black) : Spans(icon, 0, n / 6, 1, 0, Black);
        ASSERT_EQ(lines.size(), 2u) << n;
        for (int i = 0; i < 2; ++i) {
            EXPECT_LE(std::abs(2 * lines[i].start + lines[i].length - 2 * (i + 1) * n / 3), 2) << n;
            EXPECT_LE(lines[i].length, n / 24 + 1) << n;
            for (int along = 0; along < n; ++along)
                ASSERT_EQ(across ? icon.pixel(along, lines[i].start)
                                 : icon.pixel(lines[i].start, along),
                          Black)
                    << n << ": line " << i << " broken at " << along;
        }
        bounds[across] = {0,
                          lines[0].start,
                          lines[0].start + lines[0].length,
                          lines[1].start,
                          lines[1].start + lines[1].length,
                          n};
    }

    // Each square holds only its mark's colour, or nothing. A nought has a hole in the middle,
    // a cross does not.
    enum Mark { None, Nought, Cross };
    struct Square {
        int row, column;
        Mark mark;
        QRgb colour;
    };
    for (const Square& s : std::vector<Square>{{0, 0, Nought, Magenta},
                                               {0, 1, None, 0},
                                               {0, 2, None, 0},
                                               {1, 0, None, 0},
                                               {1, 1, Cross, Magenta},
                                               {1, 2, Nought, Lime},
                                               {2, 0, None, 0},
                                               {2, 1, Cross, Lime},
                                               {2, 2, None, 0}}) {
        const int x0 = bounds[0][2 * s.column], x1 = bounds[0][2 * s.column + 1];
        const int y0 = bounds[1][2 * s.row], y1 = bounds[1][2 * s.row + 1];
        std::set<QRgb> opaque;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (qAlpha(icon.pixel(x, y)) != 0)
                    opaque.insert(icon.pixel(x, y));
        const QRgb middle = icon.pixel((x0 + x1 - 1) / 2, (y0 + y1 - 1) / 2);
        const std::string where =
            std::to_string(n) + ": " + std::to_string(s.row) + "," + std::to_string(s.column);
        if (s.mark == None) {
            EXPECT_TRUE(opaque.empty()) << where;
            continue;
        }
        EXPECT_EQ(opaque, std::set<QRgb>{s.colour}) << where;
        if (s.mark == Nought)
            EXPECT_EQ(qAlpha(middle), 0) << where;
        else
            EXPECT_EQ(middle, s.colour) << where;
    }
    EXPECT_EQ(Colours(icon), (std::set<QRgb>{0, Black, Magenta, Lime}));
}

INSTANTIATE_TEST_SUITE_P(Assets, IconSize, testing::Values(16, 32, 48, 64, 128),
                         [](const auto& info) { return std::to_string(info.param) + "_pixels"; });

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // for the ICO image plugin
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
