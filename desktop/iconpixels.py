#!/usr/bin/env python3
"""Turns the icon's PNG renderings into the pixels the program builds in, so that showing its
window icon reads no image file and loads no image plugin.

Usage: iconpixels.py OUTPUT.h RENDERING.png...
Each rendering becomes one array of 0xAARRGGBB values, row by row (QImage's ARGB32), and
IconRenderings lists them, smallest first."""

import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def paeth(left, up, upper_left):
    estimate = left + up - upper_left
    distances = (abs(estimate - left), abs(estimate - up), abs(estimate - upper_left))
    if distances[0] <= distances[1] and distances[0] <= distances[2]:
        return left
    return up if distances[1] <= distances[2] else upper_left


def read_rgba(path):
    """The width, height and RGBA bytes of an 8-bit, non-interlaced RGBA PNG, as rsvg-convert writes."""
    with open(path, "rb") as file:
        data = file.read()
    if not data.startswith(PNG_SIGNATURE):
        sys.exit(f"{path}: not a PNG")
    at = len(PNG_SIGNATURE)
    compressed = b""
    width = height = None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                sys.exit(f"{path}: not 8-bit non-interlaced RGBA")
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if width is None:
        sys.exit(f"{path}: no header")
    raw = zlib.decompress(compressed)
    stride = width * 4
    pixels = bytearray()
    previous = bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            upper_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, upper_left)) & 0xFF
            elif kind != 0:
                sys.exit(f"{path}: unknown filter {kind}")
        pixels += line
        previous = line
    return width, height, pixels


def main():
    output, renderings = sys.argv[1], sys.argv[2:]
    images = sorted((read_rgba(path) for path in renderings), key=lambda image: image[0])
    lines = [
        "// Made by desktop/iconpixels.py from the icon's renderings; not to be edited.",
        "#pragma once",
        "",
        "#include <array>",
        "#include <cstdint>",
        "",
        "struct IconRendering {",
        "    int size;",
        "    const std::uint32_t* pixels; // size * size values, 0xAARRGGBB",
        "};",
        "",
    ]
    for width, height, pixels in images:
        if width != height:
            sys.exit(f"a rendering of {width} x {height} is not square")
        values = [
            (pixels[i + 3] << 24) | (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]
            for i in range(0, len(pixels), 4)
        ]
        lines.append(f"inline constexpr std::uint32_t IconPixels{width}[] = {{")
        for row in range(0, len(values), 8):
            lines.append("    " + ", ".join(f"0x{value:08x}" for value in values[row:row + 8]) + ",")
        lines.append("};")
        lines.append("")
    entries = ", ".join(f"IconRendering{{{width}, IconPixels{width}}}" for width, _, _ in images)
    lines.append(f"inline constexpr std::array<IconRendering, {len(images)}> IconRenderings{{{entries}}};")
    with open(output, "w", encoding="ascii") as file:
        file.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
