// A disconnect needs no memory: with every allocation refused while it runs, it still
// discards the unread input, closes with a FIN and keeps the receive buffer.
#include "clientsettings.h"
#include "failureof.h"
#include "loopbackpeer.h"
#include "operations.h"
#include "scriptedsystemcalls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

// Set on the test's own thread only: the peer's thread goes on allocating.
thread_local bool refuseAllocations = false;
thread_local int refusedAllocations = 0;

void* allocate(std::size_t size)
{
    if (refuseAllocations) {
        ++refusedAllocations;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size)
{
    if (void* memory = allocate(size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

// Every allocation of the program goes through these, so that the test can make memory run out.
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

// Memory runs out from the shutdown that starts a disconnect to the close that ends it.
class MemoryGoneDuringDisconnect : public ScriptedSystemCalls {
public:
    int shutdown(SocketHandle socket) override
    {
        const int result = ScriptedSystemCalls::shutdown(socket);
        refuseAllocations = true;
        return result;
    }
    int close(SocketHandle socket) override
    {
        refuseAllocations = false;
        return ScriptedSystemCalls::close(socket);
    }
};

enum class Ending {
    Disconnect, // Déconnecter, and closing the window
    Destructor, // the window destroyed with the channel still open
};

struct DisconnectCase {
    const char* name;
    Ending ending;
    bool receivedBefore; // a line was received, so the buffer holds the rest of a read
};

void PrintTo(const DisconnectCase& test, std::ostream* out) { *out << test.name; }

// More than one read's worth, so that unread input waits in the kernel after a receive.
std::string manyLines()
{
    std::string lines = "first\r\n";
    for (int i = 0; lines.size() < 100000; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    return lines;
}

class DisconnectWithoutMemory : public testing::TestWithParam<DisconnectCase> {};

TEST_P(DisconnectWithoutMemory, discardsUnreadInputClosesWithFinAndKeepsTheBuffer)
{
    const DisconnectCase& test = GetParam();
    const std::string sent = manyLines();
    LoopbackPeer peer(PeerScript().send(sent).waitForEnd());
    MemoryGoneDuringDisconnect system;
    auto client = std::make_unique<TIdTCPClient>(ClientSettings, system);
    connectChannel(*client, "127.0.0.1", peer.portText());
    // Every line in the client's socket before the disconnect, so that nothing of it arrives
    // after the close, which would reset the connection.
    ASSERT_TRUE(system.waitForArrival(sent.size()));
    std::string buffered;
    if (test.receivedBefore) {
        ASSERT_EQ(receiveLine(*client), "first");
        buffered = client->receiveBuffer().view();
        ASSERT_FALSE(buffered.empty());
    }
    const int recvsBefore = system.calls(Call::Recv);

    refusedAllocations = 0;
    if (test.ending == Ending::Disconnect)
        disconnectChannel(*client);
    else
        client.reset();
    EXPECT_EQ(system.calls(Call::Shutdown), 1) << "memory never ran out";
    EXPECT_FALSE(refuseAllocations);
    EXPECT_EQ(refusedAllocations, 0) << "the disconnect asked for memory";
    EXPECT_GT(system.calls(Call::Recv), recvsBefore) << "the unread input was not discarded";
    EXPECT_EQ(system.openSockets(), 0u);

    ASSERT_TRUE(peer.waitUntilDone());
    EXPECT_TRUE(peer.connection(0).endOfStream);
    EXPECT_FALSE(peer.connection(0).reset) << "the close reset the connection";

    if (client) {
        EXPECT_EQ(client->state(), ConnectionState::Idle);
        EXPECT_EQ(client->receiveBuffer().view(), buffered);
        if (test.receivedBefore) {
            EXPECT_EQ(receiveLine(*client), "line 0");
        } else {
            EXPECT_EQ(failureOf([&] { receiveLine(*client); }), "Not Connected");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, DisconnectWithoutMemory,
                         testing::Values(DisconnectCase{"disconnectBeforeAnyReceive", Ending::Disconnect, false},
                                         DisconnectCase{"disconnectWithLinesBuffered", Ending::Disconnect, true},
                                         DisconnectCase{"destructorBeforeAnyReceive", Ending::Destructor, false},
                                         DisconnectCase{"destructorWithLinesBuffered", Ending::Destructor, true}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
