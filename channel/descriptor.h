// Owns one socket descriptor, so that no path out of an operation leaks it.
#pragma once

#include <utility>

class SystemCalls;

class Descriptor {
public:
    Descriptor() = default;
    Descriptor(SystemCalls& system, int fd) noexcept : system_(&system), fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept
        : system_(other.system_), fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            system_ = other.system_;
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Closes the descriptor; a failed close is not retried, the descriptor is gone either way.
    void reset() noexcept;

private:
    SystemCalls* system_ = nullptr;
    int fd_ = -1;
};
