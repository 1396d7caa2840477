// The pens behind the handles of Gdi.h.
#pragma once

#include "vcl/Gdi.h"

struct TGdiObject {
    virtual ~TGdiObject() = default;
};

struct TPen : TGdiObject {
    TPen(int style, int width, TColor color) : Style(style), Width(width), Color(color) {}
    int Style, Width;
    TColor Color;
    bool Stock = false;
};

namespace vcl::detail {
// Pens made by CreatePen and not yet freed.
int LivePens();
} // namespace vcl::detail
