// The receive buffer: lines are taken from its front, socket reads land at its end.
#include "linebuffer.h"

#include <algorithm>
#include <cstring>

char* LineBuffer::reserve(std::size_t count)
{
    if (capacity_ - end_ < count) {
        // Move the unread bytes to the front first; grow only when that is not enough.
        const std::size_t used = size();
        if (capacity_ - used >= count && begin_ > 0) {
            std::memmove(storage_.get(), storage_.get() + begin_, used);
        } else {
            const std::size_t capacity = std::max(capacity_ * 2, used + count);
            auto storage = std::make_unique_for_overwrite<char[]>(capacity);
            if (used > 0)
                std::memcpy(storage.get(), storage_.get() + begin_, used);
            storage_ = std::move(storage);
            capacity_ = capacity;
        }
        scanned_ -= begin_;
        end_ = used;
        begin_ = 0;
    }
    return storage_.get() + end_;
}
