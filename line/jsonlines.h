// The run as JSON Lines, one object a line, for programs that read the command's output:
//   {"event":"sent","text":"GET a","bytes":"R0VUIGE="}
//   {"event":"received","text":"+OK","bytes":"K09L"}
//   {"event":"failure","kind":"ConnectFailed","code":10061,"message":"Socket Error # 10061\r\nConnection refused."}
//   {"event":"summary","status":3}
// A line's "text" is its bytes read as Windows-1252; the five bytes the set leaves undefined
// (81, 8D, 8F, 90, 9D) are the C1 controls of the same number, so that the text holds every
// byte. Every control character (U+0000 to U+001F, U+007F to U+009F) is escaped, as \r, \n,
// \t or \u00XX: a NUL is \u0000, never the end of the text. Every character beyond ASCII is
// escaped too (\u00E9, a surrogate pair beyond U+FFFF): the output is ASCII, the same bytes
// in every code page. "bytes" is the
// same line's bytes in base64, for a program that compares bytes rather than characters.
// "code" is present only for a failure reported by the sockets, under its Windows Sockets code.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

enum class FailureKind;

namespace jsonlines {

// Each returns one object and its "\n". Lines are as on the wire, without their CR LF.
std::string sent(std::string_view bytes);
std::string received(std::string_view bytes);
std::string failure(std::string_view kind, std::optional<int> code, std::u16string_view message);
// A step's failure: a channel failure's own kind and code; any other failure counts as
// `stepKind`. The message is the text the command shows for it.
std::string failure(const std::exception& failure, FailureKind stepKind);
std::string summary(int status);

// The parts, for tests and for other objects: a JSON string of Windows-1252 bytes, of UTF-16
// text (a lone surrogate becomes U+FFFD), and base64 with padding.
void appendWindows1252String(std::string& out, std::string_view bytes);
void appendString(std::string& out, std::u16string_view text);
void appendBase64(std::string& out, std::string_view bytes);

} // namespace jsonlines
