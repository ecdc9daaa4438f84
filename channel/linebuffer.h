// The bytes read from a socket and not yet delivered as lines.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Invariant: begin_ <= scanned_ <= end_ <= capacity_, the unread bytes are [begin_, end_),
// and [begin_, scanned_) holds no LF, so that no byte is searched twice.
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
    // Both at once, for the line that is already complete, with at most maxLength bytes
    // before its LF: true and `line` set, or false and nothing taken.
    bool takeCompleteLine(std::size_t maxLength, std::string_view& line) noexcept;

    // Room for `count` more bytes at the end, filled by the caller, then committed.
    char* reserve(std::size_t count);
    void commit(std::size_t count) noexcept { end_ += count; }

    void clear() noexcept { begin_ = end_ = scanned_ = 0; }

private:
    std::unique_ptr<char[]> storage_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t scanned_ = 0;
};

// The first LF in [from, to), or null. With SSE2 (every x86-64) the first 16 bytes are compared
// here in one step: a short line ends within them without a call to memchr, whose set-up costs
// more than that compare. Elsewhere, and past those 16 bytes, memchr does it.
inline const char* firstLineFeed(const char* from, const char* to) noexcept
{
#if defined(__SSE2__)
    if (to - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        if (const int lineFeeds = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))))
            return from + std::countr_zero(static_cast<unsigned>(lineFeeds));
        from += 16;
    }
#endif
    return static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from)));
}

// Defined here so that a line taken from the buffer costs no call: these run once per line.
inline std::optional<std::size_t> LineBuffer::findLineFeed() noexcept
{
    const char* base = storage_.get();
    if (scanned_ == end_)
        return std::nullopt;
    if (const char* lf = firstLineFeed(base + scanned_, base + end_)) {
        const auto at = static_cast<std::size_t>(lf - base);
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
    scanned_ = begin_;
    if (begin_ >= end_)
        clear(); // keeps the storage: `line` stays readable
    return line;
}

// Each field read once and written once: a burst of short lines is taken at the speed of the scan.
inline bool LineBuffer::takeCompleteLine(std::size_t maxLength, std::string_view& line) noexcept
{
    const std::size_t begin = begin_;
    const std::size_t end = end_;
    const std::size_t scanned = scanned_;
    if (scanned == end)
        return false;
    const char* const base = storage_.get();
    const char* const lineFeed = firstLineFeed(base + scanned, base + end);
    if (lineFeed == nullptr) {
        scanned_ = end;
        return false;
    }
    const auto at = static_cast<std::size_t>(lineFeed - base);
    if (at - begin > maxLength) {
        scanned_ = at; // too long: the general path finds the LF again at once, and fails
        return false;
    }
    line = {base + begin, at - begin};
    const std::size_t next = at + 1 < end ? at + 1 : 0; // emptied: the next read lands at the start
    begin_ = next;
    scanned_ = next;
    if (next == 0)
        end_ = 0;
    return true;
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
