// Draws the game's pictures and icons and writes them into the directory given as the only
// argument: the three 50x50 cell pictures (4-bit BMP, the standard 16-colour palette), the
// 32x32 16-colour icon (ICO) and the icon at the hicolor theme's sizes (PNG).
//
// Everything is drawn with integer arithmetic on pixel centres, so the files come out the same
// byte for byte on every machine; tests compare them with the copies kept in assets/.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// The standard Windows 16-colour palette, in its usual order.
enum Colour : std::uint8_t {
    Black,
    Maroon,
    Green,
    Olive,
    Navy,
    Purple,
    Teal,
    Silver,
    Gray,
    Red,
    Lime,
    Yellow,
    Blue,
    Fuchsia,
    Aqua,
    White
};

constexpr std::array<Rgb, 16> Palette{{
    {0, 0, 0},
    {128, 0, 0},
    {0, 128, 0},
    {128, 128, 0},
    {0, 0, 128},
    {128, 0, 128},
    {0, 128, 128},
    {192, 192, 192},
    {128, 128, 128},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

// A picture of palette indices; a pixel that was never painted stays transparent.
struct Canvas {
    int width, height;
    std::vector<std::uint8_t> index;
    std::vector<bool> opaque;

    Canvas(int w, int h) : width(w), height(h), index(w * h, Black), opaque(w * h, false) {}

    void Set(int x, int y, Colour c) {
        index[y * width + x] = c;
        opaque[y * width + x] = true;
    }
    Colour At(int x, int y) const { return Colour(index[y * width + x]); }
    bool Opaque(int x, int y) const { return opaque[y * width + x]; }
};

// Inclusive pixel rectangle.
struct Box {
    int x0, y0, x1, y1;
};

void Fill(Canvas& c, Box b, Colour colour) {
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x)
            c.Set(x, y, colour);
}

// Calls paint(x, y, dx, dy) for every pixel of the square box `b`, where dx and dy are twice the
// distance from the box's centre to the pixel's centre, so they stay whole numbers.
template <class Paint> void ForEachInSquare(Box b, Paint paint) {
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x)
            paint(x, y, 2 * x - b.x0 - b.x1, 2 * y - b.y0 - b.y1);
}

// A ring touching the sides of the square box, `thickness` pixels wide.
void Ring(Canvas& c, Box b, int thickness, Colour colour) {
    const int outer = b.x1 - b.x0 + 1; // the diameter in pixels: the radius in dx, dy units
    const int inner = outer - 2 * thickness;
    ForEachInSquare(b, [&](int x, int y, int dx, int dy) {
        const int d = dx * dx + dy * dy;
        if (d <= outer * outer && d > inner * inner)
            c.Set(x, y, colour);
    });
}

// Two diagonal strokes corner to corner of the square box, `width` pixels across the stroke.
// A pixel belongs to a stroke when its centre lies within width/2 of the diagonal:
// |dx - dy| / (2 * sqrt 2) <= width / 2.
void Cross(Canvas& c, Box b, int width, Colour colour) {
    ForEachInSquare(b, [&](int x, int y, int dx, int dy) {
        const int along = dx - dy, across = dx + dy;
        if (along * along <= 2 * width * width || across * across <= 2 * width * width)
            c.Set(x, y, colour);
    });
}

// The cell pictures: 50x50 on white.
constexpr int CellSize = 50;

Canvas EmptyCell() {
    Canvas c(CellSize, CellSize);
    Fill(c, {0, 0, CellSize - 1, CellSize - 1}, Navy);
    Fill(c, {3, 3, CellSize - 4, CellSize - 4}, White); // leaves a frame 3 pixels wide
    return c;
}

Canvas CrossCell() {
    Canvas c(CellSize, CellSize);
    Fill(c, {0, 0, CellSize - 1, CellSize - 1}, White);
    Cross(c, {1, 1, 47, 47}, 6, Fuchsia);
    return c;
}

Canvas NoughtCell() {
    Canvas c(CellSize, CellSize);
    Fill(c, {0, 0, CellSize - 1, CellSize - 1}, White);
    Ring(c, {2, 2, 46, 46}, 6, Lime);
    return c;
}

// The icon: the grid of a board on a transparent ground with four marks in it, drawn afresh at
// each size rather than scaled, so that small sizes stay sharp.
Canvas Icon(int size) {
    Canvas c(size, size);
    const int line = (size + 16) / 32;                 // grid line width: 1 px at 16 and 32
    const int first = (2 * (size - 2 * line) + 3) / 6; // left edge of the first line, rounded
    const int second = size - first - line;            // mirror image of the first
    const std::array<int, 3> starts{0, first + line, second + line}, ends{first, second, size};
    for (int i = 0; i < line; ++i) {
        Fill(c, {first + i, 0, first + i, size - 1}, Black);
        Fill(c, {second + i, 0, second + i, size - 1}, Black);
        Fill(c, {0, first + i, size - 1, first + i}, Black);
        Fill(c, {0, second + i, size - 1, second + i}, Black);
    }
    // The largest square with a margin inside the board square at (row, column).
    auto markBox = [&](int row, int column) {
        const int x0 = starts[column], y0 = starts[row];
        const int w = ends[column] - x0, h = ends[row] - y0;
        const int side = std::min(w, h) - 2 * (std::min(w, h) / 8);
        const int left = x0 + (w - side) / 2, top = y0 + (h - side) / 2;
        return Box{left, top, left + side - 1, top + side - 1};
    };
    const Box centre = markBox(1, 1);
    const int stroke = std::max(1, (centre.x1 - centre.x0 + 3) / 5); // a fifth of a mark, rounded
    Ring(c, markBox(0, 0), stroke, Fuchsia);
    Cross(c, markBox(1, 1), stroke, Fuchsia);
    Ring(c, markBox(1, 2), stroke, Lime);
    Cross(c, markBox(2, 1), stroke, Lime);
    return c;
}

// Little-endian byte writer for the Windows formats, big-endian for PNG.
struct Bytes {
    std::vector<std::uint8_t> data;

    void U8(unsigned v) { data.push_back(std::uint8_t(v)); }
    void U16(unsigned v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(std::uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void U32BE(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            U8(v >> shift);
    }
    void Append(const std::vector<std::uint8_t>& more) {
        data.insert(data.end(), more.begin(), more.end());
    }
};

constexpr int InfoHeaderSize = 40;
constexpr int PaletteSize = 16 * 4;

void InfoHeader(Bytes& out, int width, int height, std::uint32_t imageSize) {
    out.U32(InfoHeaderSize);
    out.U32(width);
    out.U32(height);
    out.U16(1); // planes
    out.U16(4); // bits per pixel
    out.U32(0); // BI_RGB, no compression
    out.U32(imageSize);
    out.U32(0); // pixels per metre, x and y: not given
    out.U32(0);
    out.U32(16); // colours used
    out.U32(0);  // all of them important
    for (const Rgb& c : Palette) {
        out.U8(c.b);
        out.U8(c.g);
        out.U8(c.r);
        out.U8(0);
    }
}

// Rows bottom to top, two pixels a byte (left pixel in the high half), each row padded to 4
// bytes.
std::vector<std::uint8_t> PackedPixels(const Canvas& c) {
    const int stride = (c.width * 4 + 31) / 32 * 4;
    std::vector<std::uint8_t> rows(stride * c.height, 0);
    for (int y = 0; y < c.height; ++y) {
        std::uint8_t* row = &rows[(c.height - 1 - y) * stride];
        for (int x = 0; x < c.width; ++x)
            row[x / 2] |= x % 2 == 0 ? c.At(x, y) << 4 : c.At(x, y);
    }
    return rows;
}

// 1 bit a pixel, set where the icon is transparent; rows bottom to top, padded to 4 bytes.
std::vector<std::uint8_t> TransparencyMask(const Canvas& c) {
    const int stride = (c.width + 31) / 32 * 4;
    std::vector<std::uint8_t> rows(stride * c.height, 0);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (!c.Opaque(x, y))
                rows[(c.height - 1 - y) * stride + x / 8] |= 0x80 >> (x % 8);
    return rows;
}

std::vector<std::uint8_t> Bmp(const Canvas& c) {
    const std::vector<std::uint8_t> pixels = PackedPixels(c);
    const std::uint32_t offset = 14 + InfoHeaderSize + PaletteSize;
    Bytes out;
    out.U8('B');
    out.U8('M');
    out.U32(offset + pixels.size());
    out.U32(0); // reserved
    out.U32(offset);
    InfoHeader(out, c.width, c.height, pixels.size());
    out.Append(pixels);
    return out.data;
}

std::vector<std::uint8_t> Ico(const Canvas& c) {
    // Transparent pixels are black in the colour image and set in the mask.
    const std::vector<std::uint8_t> pixels = PackedPixels(c);
    const std::vector<std::uint8_t> mask = TransparencyMask(c);
    const std::uint32_t imageSize = pixels.size() + mask.size();
    Bytes out;
    out.U16(0); // reserved
    out.U16(1); // an icon, not a cursor
    out.U16(1); // one image
    out.U8(c.width);
    out.U8(c.height);
    out.U8(16); // colours
    out.U8(0);
    out.U16(1); // planes
    out.U16(4); // bits per pixel
    out.U32(InfoHeaderSize + PaletteSize + imageSize);
    out.U32(6 + 16);                                   // the image follows this directory
    InfoHeader(out, c.width, 2 * c.height, imageSize); // height counts colours and mask
    out.Append(pixels);
    out.Append(mask);
    return out.data;
}

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::uint32_t Adler32(const std::vector<std::uint8_t>& data) {
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : data) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void PngChunk(Bytes& out, const char* type, const std::vector<std::uint8_t>& body) {
    out.U32BE(body.size());
    const std::size_t start = out.data.size();
    for (int i = 0; i < 4; ++i)
        out.U8(type[i]);
    out.Append(body);
    out.U32BE(Crc32(&out.data[start], out.data.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks: the icons are small, so no
// compressor is worth carrying.
std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& raw) {
    Bytes out;
    out.U8(0x78); // deflate, 32K window
    out.U8(0x01); // no preset dictionary; header checksum
    std::size_t pos = 0;
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
        out.U8(pos + n == raw.size() ? 1 : 0); // last-block flag, block type 0
        out.U16(n);
        out.U16(~n & 0xFFFF);
        out.data.insert(out.data.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    out.U32BE(Adler32(raw));
    return out.data;
}

// 8 bits a pixel over the 16 colours plus one fully transparent entry after them.
std::vector<std::uint8_t> Png(const Canvas& c) {
    constexpr std::uint8_t Transparent = Palette.size();
    Bytes header;
    header.U32BE(c.width);
    header.U32BE(c.height);
    header.U8(8); // bits per pixel
    header.U8(3); // palette colour
    header.U8(0); // deflate
    header.U8(0); // adaptive filtering
    header.U8(0); // not interlaced

    std::vector<std::uint8_t> palette, alpha;
    for (const Rgb& rgb : Palette) {
        palette.insert(palette.end(), {rgb.r, rgb.g, rgb.b});
        alpha.push_back(255);
    }
    palette.insert(palette.end(), {0, 0, 0});
    alpha.push_back(0);

    std::vector<std::uint8_t> raw;
    for (int y = 0; y < c.height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < c.width; ++x)
            raw.push_back(c.Opaque(x, y) ? std::uint8_t(c.At(x, y)) : Transparent);
    }

    Bytes out;
    out.Append({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    PngChunk(out, "IHDR", header.data);
    PngChunk(out, "PLTE", palette);
    PngChunk(out, "tRNS", alpha);
    PngChunk(out, "IDAT", StoredZlib(raw));
    PngChunk(out, "IEND", {});
    return out.data;
}

bool Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    f.close();
    if (!f) {
        std::cerr << "gen_assets: cannot write " << path << '\n';
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: gen_assets OUTPUT_DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::cerr << "gen_assets: cannot create " << dir << ": " << error.message() << '\n';
        return 1;
    }

    bool ok =
        Write(dir / "empty.bmp", Bmp(EmptyCell())) && Write(dir / "cross.bmp", Bmp(CrossCell())) &&
        Write(dir / "nought.bmp", Bmp(NoughtCell())) && Write(dir / "icon.ico", Ico(Icon(32)));
    for (int size : {16, 32, 48, 64, 128})
        ok = ok && Write(dir / ("icon-" + std::to_string(size) + ".png"), Png(Icon(size)));
    return ok ? 0 : 1;
}
