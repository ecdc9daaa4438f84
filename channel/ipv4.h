// Reading a host text as an IPv4 address without asking a resolver.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

using Ipv4Address = std::array<std::uint8_t, 4>;

// "LOCALHOST" in any letter case, or four dot-separated parts that each convert
// like the port box to 0..255. Anything else is a name for the resolver.
std::optional<Ipv4Address> parseIpv4(std::string_view host);
