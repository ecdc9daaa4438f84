// The program listens on no port and writes no file, idle or with both channels connected.
#include "servingpeer.h"
#include "temporaryhome.h"
#include "tform1.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Two echo peers on 127.0.0.1 in a child process, forked before Qt or any thread starts,
// so that every socket and file of the test's own process is one the program opened.
class EchoPeers {
public:
    EchoPeers()
    {
        int control[2];
        int portsPipe[2];
        if (::pipe(control) != 0 || ::pipe(portsPipe) != 0)
            std::abort();
        child_ = ::fork();
        if (child_ == 0) {
            ::close(control[1]);
            ::close(portsPipe[0]);
            serve(control[0], portsPipe[1]);
            ::_exit(0);
        }
        ::close(control[0]);
        ::close(portsPipe[1]);
        control_ = control[1];
        if (::read(portsPipe[0], ports.data(), sizeof ports) != sizeof ports)
            std::abort();
        ::close(portsPipe[0]);
    }
    ~EchoPeers()
    {
        ::close(control_); // the child ends when it sees the pipe close
        ::waitpid(child_, nullptr, 0);
    }
    EchoPeers(const EchoPeers&) = delete;
    EchoPeers& operator=(const EchoPeers&) = delete;

    std::array<std::uint16_t, 2> ports{};

private:
    // Echoes every byte on every connection until the control pipe closes.
    static void serve(int control, int portsOut)
    {
        const ServingPeer first(echo);
        const ServingPeer second(echo);
        const std::array<std::uint16_t, 2> ports{first.port(), second.port()};
        if (::write(portsOut, ports.data(), sizeof ports) != sizeof ports)
            return;
        ::close(portsOut);
        char end = 0;
        while (::read(control, &end, 1) < 0 && errno == EINTR) {
        }
    }

    static void echo(TestSocket& connection, const std::atomic<bool>& stopping)
    {
        char buffer[4096];
        while (waitReady(connection, WaitFor::Reading, stopping)) {
            const auto [outcome, received] = connection.receive(buffer, sizeof buffer, IfNothing::Return);
            if (outcome == TestSocket::Outcome::Again)
                continue;
            if (outcome != TestSocket::Outcome::Moved || !sendAll(connection, buffer, received, stopping))
                return;
        }
    }

    pid_t child_ = -1;
    int control_ = -1;
};

EchoPeers* peers = nullptr;

TemporaryHome* places = nullptr;

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += "\n  " + item;
    return text;
}

// The descriptors open when the process started, such as the log that ctest leaks to
// its tests: the program did not open them.
std::set<int> openDescriptors()
{
    std::set<int> open;
    DIR* directory = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(directory))
            open.insert(std::atoi(entry->d_name));
    }
    ::closedir(directory);
    return open;
}

const std::set<int> inherited = openDescriptors();

// What the program holds open: its sockets and the regular files it may write to.
struct Footprint {
    std::vector<int> sockets;
    std::vector<std::string> writableFiles;
};

Footprint footprint()
{
    Footprint seen;
    DIR* directory = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(directory)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || inherited.count(fd) || fd == ::dirfd(directory))
            continue;
        char target[512] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (::readlink(link.c_str(), target, sizeof target - 1) < 0)
            continue;
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            continue;
        if (S_ISSOCK(status.st_mode)) {
            seen.sockets.push_back(fd);
        } else if (S_ISREG(status.st_mode)) {
            const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
            if (access == O_WRONLY || access == O_RDWR)
                seen.writableFiles.push_back(target);
        }
    }
    ::closedir(directory);
    return seen;
}

int socketOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, level, name, &value, &length) != 0)
        return -1;
    return value;
}

// What one of the process's own sockets is, asked of the socket itself. The tables of
// /proc/net are no snapshot: read while other processes open and close connections, they
// can list a connection twice or leave it out.
struct SocketKind {
    enum Kind { Local, TcpListening, TcpEstablished, TcpOther, DatagramOrRaw } kind;
    std::string description;
};

SocketKind kindOf(int fd)
{
    const int domain = socketOption(fd, SOL_SOCKET, SO_DOMAIN);
    const int type = socketOption(fd, SOL_SOCKET, SO_TYPE);
    const std::string description = "descriptor " + std::to_string(fd) + ", domain " + std::to_string(domain) +
                                    ", type " + std::to_string(type);
    if (domain == AF_PACKET)
        return {SocketKind::DatagramOrRaw, description};
    if (domain != AF_INET && domain != AF_INET6)
        return {SocketKind::Local, description};
    if (type != SOCK_STREAM)
        return {SocketKind::DatagramOrRaw, description};
    if (socketOption(fd, SOL_SOCKET, SO_ACCEPTCONN) == 1)
        return {SocketKind::TcpListening, description};
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_ESTABLISHED)
        return {SocketKind::TcpEstablished, description};
    return {SocketKind::TcpOther, description};
}

class ProgramFootprint : public QObject {
    Q_OBJECT

private:
    // Fails unless the process listens on no TCP port, holds no UDP or raw socket, and has
    // no regular file open for writing; returns how many of its TCP connections are established.
    int checkFootprint()
    {
        const Footprint seen = footprint();
        int established = 0;
        for (const int fd : seen.sockets) {
            const SocketKind socket = kindOf(fd);
            if (socket.kind == SocketKind::TcpListening || socket.kind == SocketKind::DatagramOrRaw) {
                qWarning("listening, datagram or raw socket: %s", socket.description.c_str());
                ++listening_;
            }
            established += socket.kind == SocketKind::TcpEstablished;
        }
        if (!seen.writableFiles.empty())
            qWarning("open for writing:%s", joined(seen.writableFiles).c_str());
        writable_ += static_cast<int>(seen.writableFiles.size());
        return established;
    }

    template <typename Control>
    Control* control(TForm1& form, const char* name)
    {
        auto* found = form.findChild<Control*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }

    void typeInto(QWidget* box, const QString& text)
    {
        if (auto* combo = qobject_cast<QComboBox*>(box))
            box = combo->lineEdit();
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
    }

    // The memo's last line, whether or not a line break follows it.
    QString lastLine(QPlainTextEdit* memo)
    {
        QString text = memo->toPlainText();
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text.section(QLatin1Char('\n'), -1);
    }

    int listening_ = 0;
    int writable_ = 0;

private slots:
    void shouldListenOnNoPortAndWriteNoFileWithBothChannelsConnected()
    {
        std::vector<std::string> failures;
        {
            TForm1 form([&](const std::function<void()>& action) {
                try {
                    action();
                } catch (const std::exception& error) {
                    failures.push_back(error.what());
                }
            });
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QCOMPARE(checkFootprint(), 0);

            struct Row {
                const char *host, *port, *connect, *state, *sendBox, *send, *receive, *memo;
            };
            const Row rows[] = {{"Host1", "Port1", "Button1", "Label3", "Edit5", "Button5", "Recevoir", "Memo1"},
                                {"Host2", "Port2", "Button3", "Label6", "Edit6", "Button6", "Button7", "Memo2"}};
            for (std::size_t i = 0; i < 2; ++i) {
                const Row& row = rows[i];
                const QString text = QStringLiteral("bonjour canal %1").arg(i + 1);
                typeInto(control<QComboBox>(form, row.host), QStringLiteral("127.0.0.1"));
                typeInto(control<QComboBox>(form, row.port), QString::number(peers->ports[i]));
                QTest::mouseClick(control<QPushButton>(form, row.connect), Qt::LeftButton);
                QCOMPARE(control<QLabel>(form, row.state)->text(), QStringLiteral("Etat: Connecté "));
                typeInto(control<QLineEdit>(form, row.sendBox), text);
                QTest::mouseClick(control<QPushButton>(form, row.send), Qt::LeftButton);
                QTest::mouseClick(control<QPushButton>(form, row.receive), Qt::LeftButton);
                QCOMPARE(lastLine(control<QPlainTextEdit>(form, row.memo)), text);
            }
            QCOMPARE(checkFootprint(), 2);
            form.close();
        }
        QCOMPARE(checkFootprint(), 0);
        QVERIFY2(failures.empty(), joined(failures).c_str());
        QCOMPARE(listening_, 0);
        QCOMPARE(writable_, 0);
        const std::vector<std::string> written = places->written();
        QVERIFY2(written.empty(), ("written:" + joined(written)).c_str());
    }
};

} // namespace

int main(int argc, char* argv[])
{
    EchoPeers echo;
    peers = &echo;
    TemporaryHome empty;
    empty.enterHere();
    places = &empty;
    int status = 0;
    {
        QApplication application(argc, argv);
        ProgramFootprint test;
        status = QTest::qExec(&test, argc, argv);
    }
    // Whatever the toolkit writes as it shuts down counts too.
    if (const std::vector<std::string> written = empty.written(); !written.empty()) {
        std::fprintf(stderr, "written at shutdown:%s\n", joined(written).c_str());
        status = 1;
    }
    return status;
}

#include "program_test.moc"
