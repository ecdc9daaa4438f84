// The real resolver behind the seam, run inside a private network and mount namespace that
// has a hosts file, a resolv.conf and a name server of the test's own: no name is ever
// asked of the machine's resolver, and nothing leaves the namespace's loopback.
#include "caseindex.h"
#include "clientsettings.h"
#include "escaped.h"
#include "failureof.h"
#include "loopbackpeer.h"
#include "operations.h"
#include "tcpclient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

namespace {

// Debian's own lines, and two more: a name the hosts file gives an IPv4 address, and one it
// gives only an IPv6 address that is not loopback.
constexpr const char* HostsFile = "127.0.0.1\tlocalhost\n"
                                  "127.0.0.1\ttqx-r27-station\n"
                                  "::1\t\tlocalhost ip6-localhost ip6-loopback\n"
                                  "fd00::27\ttqx-r27-v6only\n";
// One try of one second: every query is answered at once, and a lost one fails soon.
constexpr const char* ResolvConf = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";

// The name server's answers: "no such name" to every name but these two.
constexpr const char* NoAddressName = "nodata.tqx-r27.test"; // exists, with no address
constexpr const char* FailingName = "servfail.tqx-r27.test"; // the server fails on it

std::string errorText(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
    return bool(file.flush());
}

// Shows `text` at `target` in this mount namespace only.
std::string bindFile(const std::string& text, const char* target)
{
    std::string path = (std::filesystem::temp_directory_path() / "tqx-resolver-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return errorText("mkstemp", errno);
    ::close(fd);
    std::string failure;
    if (!writeFile(path, text))
        failure = "cannot write " + path;
    else if (::mount(path.c_str(), target, nullptr, MS_BIND, nullptr) != 0)
        failure = errorText(("bind-mounting over "s + target).c_str(), errno);
    ::unlink(path.c_str());
    return failure;
}

std::string bringUpLoopback()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errorText("socket", errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string failure;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        failure = errorText("SIOCGIFFLAGS lo", errno);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            failure = errorText("SIOCSIFFLAGS lo", errno);
    }
    ::close(fd);
    return failure;
}

// Puts this process in a new network namespace, whose only interface is its own loopback,
// and a new mount namespace where the hosts file and resolv.conf are ours. Returns why
// not, or "" once done.
std::string enterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        const int asUser = errno;
        // Without the privilege, a user namespace of our own may still grant the other two.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
            return errorText("unshare(CLONE_NEWNET | CLONE_NEWNS)", asUser) + "; "
                   + errorText("with CLONE_NEWUSER", errno);
        }
        if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "cannot map the user into its namespace";
    }
    // Without this, the bind mounts below could propagate to the machine's own mount table.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errorText("making the mounts private", errno);
    for (const auto& [text, target] : {std::pair{HostsFile, "/etc/hosts"}, std::pair{ResolvConf, "/etc/resolv.conf"}}) {
        if (std::string failure = bindFile(text, target); !failure.empty())
            return failure;
    }
    return bringUpLoopback();
}

// A name server on 127.0.0.1:53 of the namespace: answers every query at once, and
// records the names it was asked.
class NameServer {
public:
    NameServer()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            failure_ = errorText("binding the name server to 127.0.0.1:53", errno);
        else
            thread_ = std::thread([this] { serve(); });
    }
    ~NameServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    NameServer(const NameServer&) = delete;
    NameServer& operator=(const NameServer&) = delete;

    const std::string& failure() const { return failure_; }
    std::set<std::string> asked() const
    {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    void serve()
    {
        while (!stop_) {
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, 20) <= 0)
                continue;
            unsigned char query[512];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t length =
                ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (length < 12)
                continue;
            // The question: labels up to the root, then its type and class.
            std::string name;
            std::size_t at = 12;
            while (at < std::size_t(length) && query[at] != 0 && at + 1 + query[at] <= std::size_t(length)) {
                if (!name.empty())
                    name += '.';
                name.append(reinterpret_cast<const char*>(query + at + 1), query[at]);
                at += 1 + query[at];
            }
            const std::size_t questionEnd = at + 5;
            if (questionEnd > std::size_t(length))
                continue;
            {
                const std::lock_guard lock(mutex_);
                asked_.insert(name);
            }
            int code = 3; // no such name
            if (name == NoAddressName)
                code = 0; // no error, and no answer
            else if (name == FailingName)
                code = 2; // server failure
            unsigned char answer[512];
            std::memcpy(answer, query, questionEnd);
            answer[2] = static_cast<unsigned char>(0x80 | (query[2] & 0x79)); // a response; opcode and RD kept
            answer[3] = static_cast<unsigned char>(0x80 | code);                 // recursion available
            std::memset(answer + 4, 0, 8);
            answer[5] = 1; // the one question, no records
            ::sendto(fd_, answer, questionEnd, 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
        }
    }

    int fd_ = -1;
    std::string failure_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::set<std::string> asked_;
    std::thread thread_;
};

// What a connect through the real resolver did, inside the namespace.
struct Outcome {
    std::string skipped; // why no namespace could be made; nothing else is set then
    std::string message; // the connect's failure, "" when it connected
    bool peerAccepted = false;
    std::set<std::string> asked; // of the name server
};

constexpr char Separator = '\x1F';

#ifdef TQX_COVERAGE
// The child ends with _exit, which writes no coverage counts by itself.
extern "C" void __gcov_dump();
#endif

// The test could not run the connect at all.
Outcome failedOutcome(std::string why)
{
    Outcome outcome;
    outcome.message = std::move(why);
    return outcome;
}

// In the namespace: connects a client with the window's settings to a loopback peer by the host text.
std::string connectInside(const std::string& host)
{
    if (std::string reason = enterPrivateNetwork(); !reason.empty())
        return "S" + reason;
    // Inside a namespace of our own, port 53 is free: failing to serve it is a fault, not a skip.
    NameServer server;
    if (!server.failure().empty())
        return "F" + server.failure();
    LoopbackPeer peer;
    TIdTCPClient client(ClientSettings); // the real system calls, the real resolver
    std::string result = "R" + failureOf([&] { connectChannel(client, host, peer.portText()); });
    result += Separator;
    if (client.state() == ConnectionState::Open)
        peer.waitForReceived(0, 0); // until the peer has accepted the connection
    result += peer.connectionCount() > 0 ? '1' : '0';
    disconnectChannel(client);
    for (const std::string& name : server.asked())
        result += Separator + name;
    return result;
}

// Runs connectInside in a child process, so that the test's own process keeps its namespaces.
Outcome connectInPrivateNetwork(const std::string& host)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return failedOutcome("pipe: "s + std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0)
        return failedOutcome("fork: "s + std::strerror(errno));
    if (child == 0) {
        ::close(channel[0]);
        const std::string result = connectInside(host);
        const ssize_t written = ::write(channel[1], result.data(), result.size());
#ifdef TQX_COVERAGE
        __gcov_dump();
#endif
        ::_exit(written == ssize_t(result.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string result;
    const auto deadline = std::chrono::steady_clock::now() + 4 * PeerWaitLimit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{channel[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, int(left.count())) <= 0) {
            ::kill(child, SIGKILL);
            result = "Xthe child gave no answer in time";
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.append(buffer, std::size_t(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Outcome outcome;
    if (result.empty() || (result[0] != 'S' && result[0] != 'R') || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return failedOutcome("the child failed: " + escaped(result));
    if (result[0] == 'S') {
        outcome.skipped = result.substr(1);
        return outcome;
    }
    std::vector<std::string> fields;
    std::size_t start = 1;
    for (std::size_t at; (at = result.find(Separator, start)) != std::string::npos; start = at + 1)
        fields.push_back(result.substr(start, at - start));
    fields.push_back(result.substr(start));
    outcome.message = fields.at(0);
    outcome.peerAccepted = fields.at(1) == "1";
    outcome.asked.insert(fields.begin() + 2, fields.end());
    return outcome;
}

struct ResolverCase {
    std::string host;
    std::string message;              // "" when it connects
    std::set<std::string> asked;      // the names the name server is asked
};

void PrintTo(const ResolverCase& c, std::ostream* out)
{
    *out << '"' << escaped(c.host) << "\" -> " << escaped(c.message);
}

class RealResolver : public testing::TestWithParam<ResolverCase> {};

TEST_P(RealResolver, ConnectsOrFailsAsTheResolverAnswers)
{
    const ResolverCase& c = GetParam();
    const Outcome outcome = connectInPrivateNetwork(c.host);
    if (!outcome.skipped.empty())
        GTEST_SKIP() << "no private network namespace for the resolver: " << outcome.skipped;
    EXPECT_EQ(escaped(outcome.message), escaped(c.message));
    EXPECT_EQ(outcome.peerAccepted, c.message.empty());
    EXPECT_EQ(outcome.asked, c.asked);
}

const std::string HostNotFound = "Socket Error # 11001\r\nHost not found.";

INSTANTIATE_TEST_SUITE_P(Names, RealResolver, testing::Values(
    // The hosts file answers, without the name server, in any letter case.
    ResolverCase{"tqx-r27-station", "", {}},
    ResolverCase{"TQX-R27-Station", "", {}},
    // With its trailing dot, localhost is not the special case, and glibc's hosts file does
    // not take it either: the name server is asked, and knows no such name.
    ResolverCase{"localhost.", HostNotFound, {"localhost"}},
    // Debian lists ip6-localhost with ::1 only; for an IPv4 look-up glibc reads ::1 as 127.0.0.1.
    ResolverCase{"ip6-localhost", "", {}},
    // An IPv6 address that is not loopback gives no IPv4 one: the name server is asked.
    ResolverCase{"tqx-r27-v6only", HostNotFound, {"tqx-r27-v6only"}},
    ResolverCase{"no-such-host.tqx-r27.test", HostNotFound, {"no-such-host.tqx-r27.test"}},
    // The host box's initial text, when the user only types a port.
    ResolverCase{"Host1", HostNotFound, {"Host1"}},
    ResolverCase{NoAddressName, "Socket Error # 11004\r\n", {NoAddressName}},
    ResolverCase{FailingName, "Socket Error # 11002\r\n", {FailingName}},
    // A name with a NUL would be looked up as its first part, here localhost: it is not looked up.
    ResolverCase{"localhost\0tqx"s, HostNotFound, {}},
    ResolverCase{"", HostNotFound, {}}),
    caseIndex<ResolverCase>);

} // namespace
