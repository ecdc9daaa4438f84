// What the reception area shows for each byte inside a received line, written out by hand from
// the Control Pictures block and the Windows-1252 table, apart from the window's own rule.
#pragma once

#include <QString>

// The character shown for the byte, for every byte but NUL (which ends the shown text).
inline QChar shownCharacterOf(unsigned char byte)
{
    // 0x00 to 0x1F: each control byte by its symbol; TAB stays a TAB.
    static const QString controls = QStringLiteral("␀␁␂␃␄␅␆␇␈\t␊␋␌␍␎␏␐␑␒␓␔␕␖␗␘␙␚␛␜␝␞␟");
    // 0x80 to 0x9F: the typographic characters; the five undefined bytes as U+FFFD.
    static const QString high = QStringLiteral("€\uFFFD‚ƒ„…†‡ˆ‰Š‹Œ\uFFFDŽ\uFFFD\uFFFD‘’“”•–—˜™š›œ\uFFFDžŸ");
    if (byte < 0x20)
        return controls[byte];
    if (byte == 0x7F)
        return QChar(u'␡');
    if (byte >= 0x80 && byte < 0xA0)
        return high[byte - 0x80];
    // ASCII and 0xA0 to 0xFF are their own code points in Windows-1252.
    return QChar(char16_t(byte));
}
