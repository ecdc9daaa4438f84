// Reading a host text as an IPv4 address without asking a resolver.
#include "ipv4.h"

#include "integer.h"

#include <algorithm>
#include <cctype>

namespace {

bool isLocalhost(std::string_view host)
{
    constexpr std::string_view name = "localhost";
    return std::equal(host.begin(), host.end(), name.begin(), name.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

std::optional<Ipv4Address> parseIpv4(std::string_view host)
{
    if (isLocalhost(host))
        return Ipv4Address{127, 0, 0, 1};

    Ipv4Address address{};
    for (std::size_t part = 0; part < address.size(); ++part) {
        const std::size_t dot = host.find('.');
        const bool last = part + 1 == address.size();
        // A dot must follow every part but the last: "1.2.3" fails at its third part, "1.2.3.4.5"
        // at its fourth.
        if (last != (dot == std::string_view::npos))
            return std::nullopt;
        const auto value = parseInteger(host.substr(0, dot));
        // An empty part has no value, and "$FFFFFFFF" converts to -1, hence the lower bound.
        if (!value || *value < 0 || *value > 255)
            return std::nullopt;
        address[part] = static_cast<std::uint8_t>(*value);
        host.remove_prefix(last ? host.size() : dot + 1);
    }
    return address;
}
