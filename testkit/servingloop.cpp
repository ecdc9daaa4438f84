// The serving loop: one thread, waits sliced so that a stop is noticed within milliseconds.
#include "servingloop.h"

// Runs one thread that watches the listener together with the kept connections, and serves at most
// one new connection a round, after the kept ones. The count rises under the mutex only once the
// serve function has returned and the connection is closed, which then wakes waitServed.
// Destruction sets the stop flag and joins, so it lasts until a running serve function returns.
ServingLoop::ServingLoop(Serve serve, Kept kept, int backlog)
    : serve_(std::move(serve)), kept_(std::move(kept)), listener_(backlog)
{
    thread_ = threadWithoutSignals([this] { run(); });
}

ServingLoop::~ServingLoop()
{
    stopping_ = true;
    thread_.join();
}

bool ServingLoop::waitServed(std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return served_ >= count; });
}

std::size_t ServingLoop::served() const
{
    std::lock_guard lock(mutex_);
    return served_;
}

void ServingLoop::run()
{
    while (!stopping_) {
        // The listener takes slot 0, so slot i is kept connection i - 1.
        std::vector<const TestSocket*> watched{&listener_.socket()};
        if (kept_.sockets) {
            for (const TestSocket* socket : kept_.sockets())
                watched.push_back(socket);
        }
        const std::vector<bool> readable = readableAmong(watched, SliceMs);
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (readable[i])
                kept_.readable(i - 1);
        }
        if (!readable[0])
            continue;
        TestSocket connection = listener_.accept();
        if (!connection.valid())
            continue;
        serve_(connection, stopping_);
        connection.close();
        {
            std::lock_guard lock(mutex_);
            ++served_;
        }
        changed_.notify_all();
    }
}
