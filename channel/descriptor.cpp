// Closing the socket it owns, through the system calls it was opened with.
#include "descriptor.h"

void Descriptor::reset() noexcept
{
    if (valid())
        system_->close(std::exchange(socket_, InvalidSocket));
}
