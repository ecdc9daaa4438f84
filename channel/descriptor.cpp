// Closing the descriptor it owns, through the system calls it was opened with.
#include "descriptor.h"

#include "systemcalls.h"

void Descriptor::reset() noexcept
{
    if (fd_ >= 0)
        system_->close(std::exchange(fd_, -1));
}
