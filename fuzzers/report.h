// How a fuzzer reports a difference from its reference: the input's meaning, then a crash libFuzzer keeps.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Bytes with C escapes, so that a report shows CR, LF and high bytes plainly.
inline std::string printable(std::string_view bytes, std::size_t limit = 200)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        }
    }
    if (bytes.size() > limit)
        text += "... (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

[[noreturn]] inline void mismatch(const std::string& what)
{
    std::fprintf(stderr, "MISMATCH: %s\n", what.c_str());
    std::abort();
}
