// JSON Lines of the run's events.
#include "jsonlines.h"

#include "errors.h"
#include "presentation.h"
#include "windows1252.h"

namespace {

void appendEscape(std::string& out, char32_t unit)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(unit >> shift) & 0xF];
}

// One character inside a JSON string: the quote, the backslash and every control character
// escaped, C1 included, so that no byte of a line is hidden from a reader of the output; and
// every character beyond ASCII as \uXXXX (a pair of them beyond U+FFFF), so that the output is
// ASCII and reads the same in whatever code page a Windows console writes pipes in.
void appendCharacter(std::string& out, char32_t c)
{
    switch (c) {
    case U'"':
        out += "\\\"";
        return;
    case U'\\':
        out += "\\\\";
        return;
    case U'\n':
        out += "\\n";
        return;
    case U'\r':
        out += "\\r";
        return;
    case U'\t':
        out += "\\t";
        return;
    default:
        break;
    }
    if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
    } else if (c > 0xFFFF) {
        appendEscape(out, 0xD800 + ((c - 0x10000) >> 10));
        appendEscape(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        appendEscape(out, c);
    }
}

void appendLine(std::string& out, std::string_view event, std::string_view bytes)
{
    out.reserve(out.size() + 40 + bytes.size() * 3);
    out += "{\"event\":\"";
    out += event;
    out += "\",\"text\":";
    jsonlines::appendWindows1252String(out, bytes);
    out += ",\"bytes\":\"";
    jsonlines::appendBase64(out, bytes);
    out += "\"}\n";
}

} // namespace

void jsonlines::appendWindows1252String(std::string& out, std::string_view bytes)
{
    out += '"';
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        // Most bytes of a line stand for themselves: only they skip the table and the escapes.
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\')
            out += byte;
        else
            appendCharacter(out, fromWindows1252(b));
    }
    out += '"';
}

void jsonlines::appendString(std::string& out, std::u16string_view text)
{
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        appendCharacter(out, c);
    }
    out += '"';
}

void jsonlines::appendBase64(std::string& out, std::string_view bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 0x3F];
        out += digits[(v >> 6) & 0x3F];
        out += digits[v & 0x3F];
    }
    if (const std::size_t rest = bytes.size() - i) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 0x3F];
        out += rest == 2 ? digits[(v >> 6) & 0x3F] : '=';
        out += '=';
    }
}

std::string jsonlines::sent(std::string_view bytes)
{
    std::string out;
    appendLine(out, "sent", bytes);
    return out;
}

std::string jsonlines::received(std::string_view bytes)
{
    std::string out;
    appendLine(out, "received", bytes);
    return out;
}

std::string jsonlines::failure(std::string_view kind, std::optional<int> code, std::u16string_view message)
{
    std::string out = "{\"event\":\"failure\",\"kind\":\"";
    out += kind;
    out += '"';
    if (code) {
        out += ",\"code\":";
        out += std::to_string(*code);
    }
    out += ",\"message\":";
    appendString(out, message);
    out += "}\n";
    return out;
}

std::string jsonlines::failure(const std::exception& failure, FailureKind stepKind)
{
    return jsonlines::failure(failureKindName(failureKindOf(failure, stepKind)), socketCodeOf(failure),
                              shownFailureText(failure));
}

std::string jsonlines::summary(int status)
{
    return "{\"event\":\"summary\",\"status\":" + std::to_string(status) + "}\n";
}
