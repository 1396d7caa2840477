#include "vcl/Gdi.h"

#include "vcl/Forms.h"
#include "vcl/detail/FormSurface.h"
#include "vcl/detail/Gdi.h"
#include "vcl/detail/Qt.h"

#include <QPainter>

struct TDeviceContext {
    TForm* Form;
    TGdiObject* Pen;
    QPoint Position;
};

namespace {
int g_livePens = 0;

TPen* StockBlackPen() {
    static TPen pen = [] {
        TPen p(PS_SOLID, 0, clBlack);
        p.Stock = true;
        return p;
    }();
    return &pen;
}
} // namespace

HDC GetDC(TForm* form) {
    if (!form)
        return nullptr;
    return new TDeviceContext{form, StockBlackPen(), QPoint(0, 0)};
}

int ReleaseDC(TForm*, HDC dc) {
    delete dc;
    return 1;
}

HPEN CreatePen(int style, int width, TColor color) {
    if (style != PS_SOLID || width < 0)
        return nullptr;
    ++g_livePens;
    return new TPen(style, width, color & 0xFFFFFF);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc || !object)
        return nullptr;
    HGDIOBJ previous = dc->Pen;
    dc->Pen = object;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto* pen = dynamic_cast<TPen*>(object);
    if (!pen || pen->Stock)
        return 0;
    --g_livePens;
    delete pen;
    return 1;
}

HGDIOBJ SelectObject(HDC dc, HPEN pen) {
    return SelectObject(dc, static_cast<HGDIOBJ>(pen));
}
BOOL DeleteObject(HPEN pen) {
    return DeleteObject(static_cast<HGDIOBJ>(pen));
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    if (!dc)
        return 0;
    if (previous)
        *previous = {dc->Position.x(), dc->Position.y()};
    dc->Position = QPoint(x, y);
    return 1;
}

BOOL LineTo(HDC dc, int x, int y) {
    if (!dc)
        return 0;
    vcl::detail::FormSurface* surface = dc->Form->Surface();
    const QPoint from = dc->Position, to(x, y);
    auto* pen = dynamic_cast<TPen*>(dc->Pen);
    if (!pen)
        pen = StockBlackPen();
    {
        QPainter p(&surface->SurfaceImage());
        QPen qpen(vcl::detail::ToQColor(pen->Color));
        qpen.setWidth(pen->Width <= 1 ? 0 : pen->Width);
        qpen.setCapStyle(Qt::FlatCap); // the end point itself is left undrawn
        p.setPen(qpen);
        p.drawLine(from, to);
    }
    surface->ShowRect(QRect(from, to).normalized().adjusted(-1, -1, 1, 1));
    dc->Position = to;
    return 1;
}

int vcl::detail::LivePens() {
    return g_livePens;
}
