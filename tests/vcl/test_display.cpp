// The visual the game asks Qt to paint on, chosen from what an X screen lists, before Qt opens
// the display: screens Xvfb makes, and screens it cannot (1 and 4 bits, 24 bits in 24-bit
// pixels) where no visual will do.
#include "vcl/detail/X11.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <optional>
#include <string>
#include <vector>

using vcl::detail::ChooseVisual;
using vcl::detail::VisualChoice;
using vcl::detail::VisualInfo;

namespace {

constexpr int kGreyScale = XCB_VISUAL_CLASS_GRAY_SCALE, kTrueColour = XCB_VISUAL_CLASS_TRUE_COLOR;

// The six classes of an 8-bit screen, 0x21 to 0x26, as Xvfb lists them.
std::vector<VisualInfo> EightBitVisuals() {
    std::vector<VisualInfo> visuals;
    const int classes[] = {XCB_VISUAL_CLASS_PSEUDO_COLOR, kGreyScale,
                           XCB_VISUAL_CLASS_STATIC_COLOR, kTrueColour,
                           XCB_VISUAL_CLASS_DIRECT_COLOR, XCB_VISUAL_CLASS_STATIC_GRAY};
    std::uint32_t id = 0x21;
    for (const int c : classes) {
        const bool colourMasks = c == kTrueColour || c == XCB_VISUAL_CLASS_DIRECT_COLOR ||
                                 c == XCB_VISUAL_CLASS_STATIC_COLOR;
        visuals.push_back({id++, 8, 8, c, colourMasks ? 0x7u : 0u, colourMasks ? 0xc0u : 0u});
    }
    return visuals;
}

std::vector<VisualInfo> With(std::vector<VisualInfo> visuals, const VisualInfo& more) {
    visuals.push_back(more);
    return visuals;
}

const VisualInfo kArgb32{0x4c, 32, 32, kTrueColour, 0xff0000, 0xff};

struct ScreenCase {
    const char* name;
    std::vector<VisualInfo> visuals;
    std::uint32_t root;
    std::optional<VisualChoice> expected;
};

std::vector<ScreenCase> Screens() {
    return {
        {"true_colour_24_bits",
         {{0x21, 24, 32, kTrueColour, 0xff0000, 0xff}, kArgb32},
         0x21,
         VisualChoice{0x21, false, false}},
        {"true_colour_30_bits",
         {{0x21, 30, 32, kTrueColour, 0x3ff00000, 0x3ff}},
         0x21,
         VisualChoice{0x21, false, false}},
        {"blue_first_24_bits",
         {{0x21, 24, 32, kTrueColour, 0xff, 0xff0000}},
         0x21,
         VisualChoice{0x21, false, false}},
        {"true_colour_16_bits",
         {{0x21, 16, 16, kTrueColour, 0xf800, 0x1f}},
         0x21,
         VisualChoice{0x21, false, false}},
        {"true_colour_15_bits",
         {{0x21, 15, 16, kTrueColour, 0x7c00, 0x1f}},
         0x21,
         VisualChoice{0x21, false, false}},
        // 8 bits: named to Qt even when the root is the grey scale, which Qt paints on only
        // when told to.
        {"pseudo_colour_8_bits", EightBitVisuals(), 0x21, VisualChoice{0x22, true, true}},
        {"grey_scale_8_bits", EightBitVisuals(), 0x22, VisualChoice{0x22, true, true}},
        {"static_grey_8_bits", EightBitVisuals(), 0x26, VisualChoice{0x22, true, true}},
        {"grey_scale_8_bits_with_argb", With(EightBitVisuals(), kArgb32), 0x22,
         VisualChoice{0x4c, true, false}},
        {"true_colour_8_bits_with_argb", With(EightBitVisuals(), kArgb32), 0x24,
         VisualChoice{0x4c, true, false}},
        {"packed_24_bits_with_argb",
         {{0x21, 24, 24, kTrueColour, 0xff0000, 0xff}, kArgb32},
         0x21,
         VisualChoice{0x4c, true, false}},
        {"packed_24_bits", {{0x21, 24, 24, kTrueColour, 0xff0000, 0xff}}, 0x21, std::nullopt},
        {"odd_masks_16_bits", {{0x21, 16, 16, kTrueColour, 0x1f, 0x7e0}}, 0x21, std::nullopt},
        {"direct_colour_24_bits",
         {{0x21, 24, 32, XCB_VISUAL_CLASS_DIRECT_COLOR, 0xff0000, 0xff}},
         0x21,
         std::nullopt},
        {"one_bit", {{0x21, 1, 1, XCB_VISUAL_CLASS_STATIC_GRAY, 0, 0}}, 0x21, std::nullopt},
        {"four_bits", {{0x21, 4, 8, XCB_VISUAL_CLASS_PSEUDO_COLOR, 0, 0}}, 0x21, std::nullopt},
    };
}

std::string Describe(const std::optional<VisualChoice>& c) {
    if (!c)
        return "none";
    return std::to_string(c->id) + (c->ask ? " asked" : "") + (c->greys ? " greys" : "");
}

class Screen : public testing::TestWithParam<ScreenCase> {};

TEST_P(Screen, GetsAVisualQtPaintsOnOrNone) {
    const ScreenCase& screen = GetParam();
    EXPECT_EQ(Describe(ChooseVisual(screen.visuals, screen.root)), Describe(screen.expected));
}

INSTANTIATE_TEST_SUITE_P(Visuals, Screen, testing::ValuesIn(Screens()),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
