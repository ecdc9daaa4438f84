// The rules of what the user reads: the error box's closing period, a line's shown part.
#include "presentation.h"

std::u16string withClosingPeriod(std::u16string_view message)
{
    std::u16string text(message);
    if (!text.empty() && text.back() > u'.')
        text += u'.';
    return text;
}

std::string_view shownLinePart(std::string_view line) { return line.substr(0, line.find('\0')); }
