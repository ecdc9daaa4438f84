// The bytes read from a socket and not yet delivered as lines.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class LineBuffer {
public:
    std::size_t size() const noexcept { return end_ - begin_; }
    bool empty() const noexcept { return end_ == begin_; }
    std::string_view view() const noexcept { return {storage_.get() + begin_, size()}; }

    // Offset of the first LF, resuming where the last unsuccessful search stopped.
    std::optional<std::size_t> findLineFeed() noexcept;
    // Removes the first `length` bytes and the LF after them; returns them,
    // readable until the next reserve().
    std::string_view takeLine(std::size_t length) noexcept;

    // Room for `count` more bytes at the end, filled by the caller, then committed.
    char* reserve(std::size_t count);
    void commit(std::size_t count) noexcept { end_ += count; }

    void clear() noexcept { begin_ = end_ = scanned_ = 0; }

private:
    std::unique_ptr<char[]> storage_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t scanned_ = 0; // [begin_, scanned_) holds no LF
};

// Defined here so that a line taken from the buffer costs no call: these run once per line.
inline std::optional<std::size_t> LineBuffer::findLineFeed() noexcept
{
    if (scanned_ < begin_)
        scanned_ = begin_;
    const char* base = storage_.get();
    if (scanned_ == end_)
        return std::nullopt;
    if (const void* lf = std::memchr(base + scanned_, '\n', end_ - scanned_)) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
        // The LF stays unconsumed until takeLine: the next search finds it at once.
        scanned_ = at;
        return at - begin_;
    }
    scanned_ = end_;
    return std::nullopt;
}

inline std::string_view LineBuffer::takeLine(std::size_t length) noexcept
{
    const std::string_view line(storage_.get() + begin_, length);
    begin_ += length + 1;
    if (begin_ >= end_)
        clear(); // keeps the storage: `line` stays readable
    return line;
}

// A received line without the one CR that may end it.
inline std::string_view stripCarriageReturn(std::string_view line) noexcept
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// A line without the spaces and control characters, bytes up to 0x20, at either end.
inline std::string_view trimLine(std::string_view line) noexcept
{
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    return line;
}
