// Fuzzes the reading of a host text as an IPv4 address against a split-and-convert reference.
#include "ipv4.h"
#include "referenceinteger.h"
#include "report.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The length check comes first, so the loop can index host by the name's positions, and
// "localhost." with its tenth character is no match.
bool isLocalhost(std::string_view host)
{
    constexpr std::string_view name = "localhost";
    if (host.size() != name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Only A to Z are folded, by arithmetic rather than tolower, so neither the locale nor a
        // byte above 0x7F affects the result.
        const char c = host[i] >= 'A' && host[i] <= 'Z' ? static_cast<char>(host[i] - 'A' + 'a') : host[i];
        if (c != name[i])
            return false;
    }
    return true;
}

// "LOCALHOST" in any case, or exactly four dot-separated parts converting to 0..255.
std::optional<Ipv4Address> referenceIpv4(std::string_view host)
{
    if (isLocalhost(host))
        return Ipv4Address{127, 0, 0, 1};
    std::vector<std::string_view> parts;
    // A text with n dots gives n + 1 parts, empty ones included: "1.2.3." gives "1", "2", "3" and
    // "", and an empty host gives one empty part. After a final dot, start equals the size, which
    // substr still accepts.
    for (std::size_t start = 0;;) {
        const std::size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() != 4)
        return std::nullopt;
    Ipv4Address address{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto value = referenceInteger(parts[i]);
        // The range is checked before the cast, which would turn 256 into 0.
        if (!value || *value < 0 || *value > 255)
            return std::nullopt;
        address[i] = static_cast<std::uint8_t>(*value);
    }
    return address;
}

std::string shown(const std::optional<Ipv4Address>& address)
{
    if (!address)
        return "a name";
    const Ipv4Address& a = *address;
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view host(reinterpret_cast<const char*>(data), size);
    const auto expected = referenceIpv4(host);
    const auto actual = parseIpv4(host);
    // Two empty optionals are equal, so both sides refusing the text counts as agreement;
    // otherwise all four bytes must match.
    if (actual != expected)
        mismatch("parseIpv4(\"" + printable(host) + "\") is " + shown(actual) + ", expected " + shown(expected));
    return 0;
}
