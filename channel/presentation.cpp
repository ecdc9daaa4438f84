// The rules of what the user reads: a failure's text with its closing period, a line's shown part.
#include "presentation.h"

#include "errors.h"
#include "windows1252.h"

std::u16string shownFailureText(const std::exception& failure)
{
    if (const auto* channelFailure = dynamic_cast<const ChannelError*>(&failure))
        return withClosingPeriod(channelFailure->text());
    return withClosingPeriod(decodeWindows1252(failure.what()));
}

std::u16string withClosingPeriod(std::u16string_view message)
{
    std::u16string text(message);
    if (!text.empty() && text.back() > u'.')
        text += u'.';
    return text;
}

std::u16string shownLineText(std::string_view line) { return decodeWindows1252(line.substr(0, line.find('\0'))); }
