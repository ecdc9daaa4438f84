// The private network namespace and its name server.
#include "privatenetwork.h"

#include "childprocess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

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

std::string errorText(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// Flushing before the result is taken matters because a refused write shows only then, as with the
// /proc map files. A file that could not be opened gives false too, since the stream has already
// failed.
bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
    return bool(file.flush());
}

// Shows `text` at `target` in this mount namespace only.
std::string bindFile(const std::string& text, const char* target)
{
    // mkstemp replaces the six X's in this very string, so afterwards it holds the name of the
    // file created.
    std::string path = (std::filesystem::temp_directory_path() / "tqx-resolver-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return errorText("mkstemp", errno);
    ::close(fd);
    std::string failure;
    // The temporary name can be unlinked on every path: once mounted, the bind mount holds the
    // file itself, not its name.
    if (!writeFile(path, text))
        failure = "cannot write " + path;
    else if (::mount(path.c_str(), target, nullptr, MS_BIND, nullptr) != 0)
        failure = errorText(("bind-mounting over "s + target).c_str(), errno);
    ::unlink(path.c_str());
    return failure;
}

std::string bringUpLoopback()
{
    // The socket carries no traffic; it is only a handle for the interface ioctls.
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

} // namespace

// The child's answer ends when the pipe does, so the parent reads until end of file, then reaps
// the child and checks its exit status.
std::string answerOfChild(const std::function<std::string()>& body, std::chrono::milliseconds limit)
{
    int channel[2];
    // Close-on-exec keeps a program started by `body` from holding the writing end open, which
    // would delay the end of file the parent waits for.
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return "Xpipe2 failed";
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return "Xfork failed";
    }
    if (child == 0) {
        ::close(channel[0]);
        const std::string result = body();
        const ssize_t written = ::write(channel[1], result.data(), result.size());
        // A short or failed write becomes status 1, so the parent does not take a cut answer for a
        // whole one. An empty answer writes 0 bytes and counts as success.
        endForkedChild(written == ssize_t(result.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // One deadline covers all the reads together. Rounding up turns the last 0.4 ms into a
        // wait of 1 ms instead of 0, which would count as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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
    // A result that already starts with "X" keeps its own reason; without this test, a child
    // killed at the limit would be reported as merely failed.
    if (result.empty() || result[0] != 'X') {
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "Xthe child failed: " + result;
    }
    return result;
}

// The order matters: namespaces first, then private mounts, then the two files, then loopback. The
// user namespace fallback needs a process with a single thread, as a freshly forked child is.
std::string enterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        // Saved because the second unshare overwrites errno, and the message reports both
        // failures.
        const int asUser = errno;
        // Without the privilege, a user namespace of our own may still grant the other two.
        const uid_t uid = ::getuid();
        // Both ids are read before the unshare, since in a new user namespace they read as the
        // overflow id until mapped.
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
            return errorText("unshare(CLONE_NEWNET | CLONE_NEWNS)", asUser) + "; "
                   + errorText("with CLONE_NEWUSER", errno);
        }
        // An unprivileged process may write gid_map only after setgroups is denied. User 1000
        // gives the line "0 1000 1": id 0 inside is 1000 outside, for one id.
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

NameServer::NameServer()
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding here rather than in the thread means failure() is settled when the constructor
    // returns, and queries sent before the thread runs wait in the socket. On failure no thread
    // starts.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        failure_ = errorText("binding the name server to 127.0.0.1:53", errno);
    else
        thread_ = std::thread([this] { serve(); });
}

// The thread is joined before the descriptor is closed, because serve() polls and reads it until
// it sees `stop_`.
NameServer::~NameServer()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

std::set<std::string> NameServer::asked() const
{
    const std::lock_guard lock(mutex_);
    return asked_;
}

void NameServer::serve()
{
    while (!stop_) {
        pollfd readable{fd_, POLLIN, 0};
        // The 20 ms limit bounds how long the destructor waits for the loop to notice `stop_`.
        if (::poll(&readable, 1, 20) <= 0)
            continue;
        unsigned char query[512];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length =
            ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // A DNS header is 12 bytes; anything shorter cannot be answered.
        if (length < 12)
            continue;
        // The question: labels up to the root, then its type and class.
        std::string name;
        std::size_t at = 12;
        // Each label is a length byte and that many characters. For "a.b", `at` goes 12, 14, 16
        // and stops on the zero byte there; the end of the question is then 21, past that byte,
        // two of type and two of class.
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
            // Recorded before the reply goes out, so a test whose lookup has returned finds the
            // name in asked().
            asked_.insert(name);
        }
        int code = 3; // no such name
        if (name == NoAddressName)
            code = 0; // no error, and no answer
        else if (name == FailingName)
            code = 2; // server failure
        unsigned char answer[512];
        // Copying the start of the query returns its id and question, by which the resolver
        // matches the reply. It fits, as the question ends within the at most 512 bytes received.
        std::memcpy(answer, query, questionEnd);
        // The mask 0x79 clears the authoritative and truncated bits: a query byte of 0x01 becomes
        // 0x81.
        answer[2] = static_cast<unsigned char>(0x80 | (query[2] & 0x79)); // a response; opcode and RD kept
        answer[3] = static_cast<unsigned char>(0x80 | code);                 // recursion available
        // Clears all four record counts, so additional records in the query, which the reply
        // leaves out, are not announced.
        std::memset(answer + 4, 0, 8);
        answer[5] = 1; // the one question, no records
        ::sendto(fd_, answer, questionEnd, 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
    }
}

namespace {

// The child's answer: a kind letter, then each field as its length, a colon and its bytes,
// so that a field may hold any byte.
std::string encodedFields(char kind, const std::vector<std::string>& fields)
{
    std::string encoded(1, kind);
    for (const std::string& field : fields)
        encoded += std::to_string(field.size()) + ':' + field;
    return encoded;
}

bool decodeFields(const std::string& encoded, std::vector<std::string>& fields)
{
    for (std::size_t at = 1; at < encoded.size();) {
        const std::size_t colon = encoded.find(':', at);
        if (colon == std::string::npos)
            return false;
        const std::size_t length = std::stoul(encoded.substr(at, colon - at));
        if (colon + 1 + length > encoded.size())
            return false;
        fields.push_back(encoded.substr(colon + 1, length));
        at = colon + 1 + length;
    }
    return true;
}

} // namespace

PrivateNetworkRun runInPrivateNetwork(const std::function<std::vector<std::string>(const NameServer&)>& body,
                                      std::chrono::milliseconds limit)
{
    const std::string answer = answerOfChild([&] {
        if (std::string reason = enterPrivateNetwork(); !reason.empty())
            return encodedFields('S', {reason});
        NameServer server;
        if (!server.failure().empty())
            return encodedFields('F', {"the name server cannot serve: " + server.failure()});
        return encodedFields('R', body(server));
    }, limit);
    PrivateNetworkRun run;
    std::vector<std::string> fields;
    if (answer.empty() || answer[0] == 'X') {
        run.failure = answer.empty() ? "the child gave no answer" : answer.substr(1);
    } else if (!decodeFields(answer, fields) || (answer[0] != 'S' && answer[0] != 'F' && answer[0] != 'R')) {
        run.failure = "the child's answer is garbled: " + answer;
    } else if (answer[0] == 'S') {
        run.skipped = fields.at(0);
    } else if (answer[0] == 'F') {
        run.failure = fields.at(0);
    } else {
        run.fields = std::move(fields);
    }
    return run;
}
