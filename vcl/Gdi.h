// Pens and lines drawn straight onto a form's client area. What is drawn stays on the form's
// surface until something repaints that part of the window.
#pragma once

#include "vcl/Graphics.h"

class TForm;
struct TGdiObject;
struct TPen;
struct TDeviceContext;
using HGDIOBJ = TGdiObject*;
using HPEN = TPen*;
using HDC = TDeviceContext*;
using BOOL = int;

struct POINT {
    int x, y;
};

inline constexpr int PS_SOLID = 0;

// The device context of a form's client area; the same one serves a form until released.
HDC GetDC(TForm* form);
int ReleaseDC(TForm* form, HDC dc);

// A pen of the given style, width (0 is one pixel) and colour; nullptr when it cannot be made.
HPEN CreatePen(int style, int width, TColor color);
// Puts a pen into the context and hands back the one it replaced.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ SelectObject(HDC dc, HPEN pen);
// Frees a pen made by CreatePen. The context's own pen is not freed.
BOOL DeleteObject(HGDIOBJ object);
BOOL DeleteObject(HPEN pen);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// Draws from the current position up to, not including, (x, y), which becomes the position.
BOOL LineTo(HDC dc, int x, int y);
