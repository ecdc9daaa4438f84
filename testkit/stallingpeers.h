// Peers that keep a client waiting: a listener that never lets a connect through, and a peer
// whose blank lines keep a receive waiting for a line.
#pragma once

#include "loopbackpeer.h"
#include "servingpeer.h"
#include "sockets.h"

#include <atomic>
#include <cstdint>
#include <string>

// A listener whose accept queue is full and is never emptied: the kernel drops a new
// connection's SYN, and the connecting side retries it for about two minutes.
class FullBacklog {
public:
    FullBacklog() : listener_(0), filler_(connectLoopback(listener_.port())) {}

    std::uint16_t port() const noexcept { return listener_.port(); }
    std::string portText() const { return listener_.portText(); }

private:
    LoopbackListener listener_;
    TestSocket filler_; // the one connection the queue holds
};

// A peer that sends a blank line every `intervalMs` (0: as fast as the client takes them),
// which keeps a receive waiting for a line for as long as they come, until it sees the end
// of the stream or a reset.
class DrippingPeer {
public:
    explicit DrippingPeer(int intervalMs = 50)
        : peer_([this, intervalMs](TestSocket& connection, const std::atomic<bool>& stopping) {
              while (!stopping) {
                  if (!sendAll(connection, "\r\n", 2, stopping))
                      return;
                  ++drips_;
                  if (!connection.waitReady(WaitFor::Reading, intervalMs))
                      continue;
                  char byte = 0;
                  const auto outcome = connection.receive(&byte, 1, IfNothing::Return).outcome;
                  if (outcome == TestSocket::Outcome::Ended || outcome == TestSocket::Outcome::Failed) {
                      (outcome == TestSocket::Outcome::Ended ? endOfStream_ : reset_) = true;
                      return;
                  }
              }
          })
    {
    }

    std::uint16_t port() const noexcept { return peer_.port(); }
    std::string portText() const { return peer_.portText(); }
    int drips() const { return drips_; }
    bool endOfStream() const { return endOfStream_; }
    bool reset() const { return reset_; }
    bool waitServed() { return peer_.waitServed(1, PeerWaitLimit); }

private:
    std::atomic<int> drips_{0};
    std::atomic<bool> endOfStream_{false};
    std::atomic<bool> reset_{false};
    ServingPeer peer_;
};
