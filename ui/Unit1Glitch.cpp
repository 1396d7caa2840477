// The glitch drawing: while it is on, every mouse move over the window's own surface draws a
// line from the centre of the client area to a random point, in the colour drawn on the move
// before. The numbers come from the game's one random sequence.
#include "ui/Unit1.h"

void TForm1::N36Click(TObject*) {
    if (GlitchToggle) {
        GlitchMode = 0.0;
        GlitchToggle = 0;
    } else {
        GlitchMode = 1.0;
        GlitchToggle = 1;
    }
}

void TForm1::FormMouseMove(TObject*, TShiftState, int, int) {
    if (GlitchMode != 1.0)
        return;
    HDC dc = GetDC(this);
    HPEN drawing = GlitchPen; // made on the previous move; none on the very first
    if (drawing)
        DisplacedPen = SelectObject(dc, drawing);
    MoveToEx(dc, ClientWidth() / 2, ClientHeight() / 2, nullptr);
    const int red = RandomSource() % 150;
    const int green = RandomSource() % 255;
    const int blue = RandomSource() % 150;
    GlitchPen = CreatePen(PS_SOLID, 0, RGB(red, green, blue)); // draws the next move's line
    const int y = ClientHeight() == 0 ? 0 : RandomSource() % ClientHeight();
    const int x = ClientWidth() == 0 ? 0 : RandomSource() % ClientWidth();
    LineTo(dc, x, y);
    if (drawing) {
        SelectObject(dc, DisplacedPen);
        DeleteObject(drawing);
    }
    ReleaseDC(this, dc);
}
