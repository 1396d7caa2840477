#include "vcl/System.h"

#include <charconv>
#include <cmath>
#include <cstdio>

AnsiString FloatToStr(double value) {
    // The counters and flags are whole numbers, written by the tick many times a second: they
    // go without printf.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, static_cast<long long>(value)).ptr;
        return AnsiString(text, end);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.15G", value);
    return text;
}
