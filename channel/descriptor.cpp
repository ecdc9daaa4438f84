// Closing the socket it owns, through the system calls it was opened with.
#include "descriptor.h"

#include "errors.h"

namespace {

// Static: not on the stack of whatever a signal interrupted, and no allocation, since a
// disconnect never fails. What is read into it is thrown away, so two closes at once (the
// console's control thread and the program's own) may share it.
char discarded[DiscardReadSize];

} // namespace

void closeGracefully(SystemCalls& system, SocketHandle socket) noexcept
{
    system.shutdown(socket);
    for (int read = 0; read < DiscardReads; ++read) {
        std::size_t received = 0;
        const int error = system.recv(socket, discarded, sizeof discarded, Blocking::DontWait, received);
        // An interrupted read is tried again, within the same bound.
        if (error == wsa::Interrupted)
            continue;
        if (error != 0 || received == 0)
            break;
    }
    system.close(socket);
}

void Descriptor::reset() noexcept
{
    if (valid())
        system_->close(std::exchange(socket_, InvalidSocket));
}

void Descriptor::closeGracefully() noexcept
{
    if (valid())
        ::closeGracefully(*system_, std::exchange(socket_, InvalidSocket));
}
