// Standard input and output on Windows: a console reads and writes its own UTF-16, so that
// every character shows whatever its code page; redirected input carries UTF-8, redirected
// output the console's code page, as the system's own commands write it.
#include "console.h"

#include "utf8.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// The characters given to one WriteConsoleW: the consoles of Windows before 8 fail a write
// of more than about 64 KiB, and a line written in pieces still ends up whole.
constexpr std::size_t ConsoleWriteChunk = 16384;

// The code page of output that is not the console: the console's own, in which type, more
// and PowerShell read a pipe or a file; UTF-8 after chcp 65001, or when there is no console.
UINT redirectedOutputCodePage()
{
    const UINT codePage = GetConsoleOutputCP();
    return codePage == 0 ? CP_UTF8 : codePage;
}

// The text in the code page. A character it lacks is written as ?, never as a look-alike:
// an "e" standing for "é" would pass unseen.
std::string encoded(std::u16string_view text, UINT codePage)
{
    if (codePage == CP_UTF8 || text.empty())
        return toUtf8(text);
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    const char* missing = "?";
    int size = WideCharToMultiByte(codePage, flags, wide, length, nullptr, 0, missing, nullptr);
    if (size == 0) {
        // GB18030 and the ISO 2022 code pages take neither, and have their own replacement.
        flags = 0;
        missing = nullptr;
        size = WideCharToMultiByte(codePage, flags, wide, length, nullptr, 0, missing, nullptr);
    }
    if (size == 0)
        return toUtf8(text); // a code page the system cannot write: UTF-8 loses nothing
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, flags, wide, length, bytes.data(), size, missing, nullptr);
    return bytes;
}

bool writeAll(HANDLE handle, std::u16string_view text, UINT redirectedCodePage)
{
    if (isConsole(handle)) {
        while (!text.empty()) {
            DWORD written = 0;
            const DWORD length = static_cast<DWORD>(std::min(text.size(), ConsoleWriteChunk));
            if (!WriteConsoleW(handle, text.data(), length, &written, nullptr) || written == 0)
                return false;
            text.remove_prefix(written);
        }
        return true;
    }
    const std::string bytes = encoded(text, redirectedCodePage);
    std::string_view pending = bytes;
    while (!pending.empty()) {
        DWORD written = 0;
        const DWORD length = static_cast<DWORD>(std::min<std::size_t>(pending.size(), 1 << 20));
        if (!WriteFile(handle, pending.data(), length, &written, nullptr) || written == 0)
            return false;
        pending.remove_prefix(written);
    }
    return true;
}

// The system's text for the last error, without its line end and closing period.
std::u16string lastErrorText()
{
    const DWORD error = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string shown(reinterpret_cast<const char16_t*>(text), length);
    LocalFree(text);
    while (!shown.empty() && (shown.back() == u'\r' || shown.back() == u'\n' || shown.back() == u' '
                              || shown.back() == u'.'))
        shown.pop_back();
    if (shown.empty()) {
        const std::string number = std::to_string(error);
        shown = u"error " + std::u16string(number.begin(), number.end());
    }
    return shown;
}

} // namespace

const char16_t StreamsHelp[] =
    u"Standard input is read as UTF-8, unless it is the console; a byte order mark at its start\n"
    u"is skipped. Output to the console shows every character. Output to a pipe or a file is\n"
    u"written in the console's code page (chcp), as type, more and PowerShell read it, with LF\n"
    u"line ends; a character that code page lacks is written as ?. After chcp 65001 (in\n"
    u"PowerShell, [Console]::OutputEncoding = [Text.Encoding]::UTF8), or with no console, it\n"
    u"is UTF-8.\n";

Console::Console() : outputCodePage_(redirectedOutputCodePage()) {}

long Console::readInput(char* bytes, std::size_t size)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!isConsole(input)) {
        DWORD got = 0;
        if (!ReadFile(input, bytes, static_cast<DWORD>(size), &got, nullptr))
            // A pipe whose writer has gone is the end of the input.
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        return static_cast<long>(got);
    }
    // At most a quarter as many characters as bytes: each takes at most three bytes of UTF-8,
    // and a surrogate pair, two characters, four.
    std::u16string text;
    if (carried_)
        text += std::exchange(carried_, char16_t{0});
    const std::size_t had = text.size();
    text.resize(had + size / 4);
    DWORD got = 0;
    if (!ReadConsoleW(input, text.data() + had, static_cast<DWORD>(size / 4), &got, nullptr))
        return -1;
    text.resize(had + got);
    if (got == 0)
        return 0;
    // Ctrl+Z at the start of a line ends the input, as it does for the system's own commands.
    if (text.size() >= 1 && text[0] == u'\x1A' && (text.size() == 1 || text[1] == u'\r' || text[1] == u'\n'))
        return 0;
    if (!text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00) {
        carried_ = text.back();
        text.pop_back();
    }
    const std::string utf8 = toUtf8(text);
    std::copy(utf8.begin(), utf8.end(), bytes);
    return static_cast<long>(utf8.size());
}

bool Console::writeOutput(std::u16string_view text)
{
    if (writeAll(GetStdHandle(STD_OUTPUT_HANDLE), text, outputCodePage_))
        return true;
    outputFailure_ = lastErrorText();
    return false;
}

bool Console::writeError(std::u16string_view text) { return writeAll(GetStdHandle(STD_ERROR_HANDLE), text, outputCodePage_); }
