// Conversions between the screen's QString and the channel's Windows-1252 bytes.
#include "texts.h"

#include "encoding.h"
#include "presentation.h"
#include "windows1252.h"

#include <QStringView>

// The view borrows the QString's own buffer, so it must not outlive it; the temporaries connectOn
// passes last until its call returns.
std::u16string_view utf16(const QString& text)
{
    const QStringView view(text);
    return {view.utf16(), static_cast<std::size_t>(view.size())};
}

std::string sentLineBytes(const QString& text)
{
    return encodeWindows1252(withControlCharacters(utf16(text)));
}

QString fromChannelBytes(std::string_view bytes) { return QString::fromStdU16String(decodeWindows1252(bytes)); }

QString receivedLineText(std::string_view line)
{
    return QString::fromStdU16String(shownLineText(line));
}
