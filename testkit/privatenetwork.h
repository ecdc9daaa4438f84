// A private network and mount namespace for tests of the real resolver: a hosts file, a
// resolv.conf and a name server of the test's own, so that no name is ever asked of the
// machine's resolver and nothing leaves the namespace's loopback. Linux only.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The hosts file holds Debian's own lines, and two more: tqx-r27-station, which it gives the
// IPv4 address 127.0.0.1, and tqx-r27-v6only, which it gives only an IPv6 address that is not
// loopback. The name server answers "no such name" to every name but these two.
inline constexpr const char* NoAddressName = "nodata.tqx-r27.test"; // exists, with no address
inline constexpr const char* FailingName = "servfail.tqx-r27.test"; // the server fails on it

// Puts this process in a new network namespace, whose only interface is its own loopback,
// and a new mount namespace where the hosts file and resolv.conf are ours. Returns why
// not, or "" once done. For a child process, so that the test's own keeps its namespaces.
std::string enterPrivateNetwork();

// Runs `body` in a child process, so that the test's own process keeps its namespaces, and
// returns what it returned: the child writes it to a pipe and ends. "X" and why when the
// child could not be started, failed, or gave no answer within `limit` (it is then killed).
std::string answerOfChild(const std::function<std::string()>& body, std::chrono::milliseconds limit);

// A name server on 127.0.0.1:53 of the namespace: answers every query at once, and
// records the names it was asked.
class NameServer {
public:
    NameServer();
    ~NameServer();
    NameServer(const NameServer&) = delete;
    NameServer& operator=(const NameServer&) = delete;

    const std::string& failure() const { return failure_; }
    std::set<std::string> asked() const;

private:
    void serve();

    int fd_ = -1;
    std::string failure_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::set<std::string> asked_;
    std::thread thread_;
};

// What a body run in a private network gave back.
struct PrivateNetworkRun {
    std::string skipped;             // why no namespace could be made; nothing else is set then
    std::string failure;             // why the body did not run or answer; "" when it did
    std::vector<std::string> fields; // what the body returned, each field as it was
};

// Runs `body` in a child process, in a private network with the name server serving, and
// returns its fields: the test's own process keeps its namespaces. A failure when the name
// server could not serve (inside a namespace of our own, port 53 is free: a fault, not a
// skip), or the child failed or gave no answer within `limit`.
PrivateNetworkRun runInPrivateNetwork(const std::function<std::vector<std::string>(const NameServer&)>& body,
                                      std::chrono::milliseconds limit);
