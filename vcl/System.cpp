#include "vcl/System.h"

#include <cstdio>

AnsiString FloatToStr(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15G", value);
    return text;
}
