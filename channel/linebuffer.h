// The bytes read from a socket and not yet delivered as lines.
#pragma once

#include <cstddef>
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
    // Removes the first `length` bytes and the LF after them; returns them.
    std::string takeLine(std::size_t length);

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

// A received line without its trailing CR, and trimmed of bytes up to 0x20.
std::string_view stripCarriageReturn(std::string_view line) noexcept;
std::string_view trimLine(std::string_view line) noexcept;
