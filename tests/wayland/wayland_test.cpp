// The real program on a Wayland desktop: a headless Weston of the test's own, Qt's Wayland
// platform, and what the compositor hears from the program (libwayland's protocol log).
#include "childprocess.h"
#include "loopbackpeer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Under an emulator the program takes longer to show than the kit's limit allows.
constexpr std::chrono::milliseconds ShowLimit = 60s;

constexpr char MainWindowCaption[] = "TQX-R27 Test QV";

std::string contentsOf(const std::string& file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A headless Weston in a runtime folder of its own (mode 0700, as a session's), listening on a
// socket whose name the test chose; ended by its pid, with the folder removed.
class PrivateCompositor {
public:
    PrivateCompositor()
    {
        char pattern[] = "/tmp/tqx-wayland-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        runtime_ = pattern;
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        socket_ = "tqx-wayland-" + std::to_string(::getpid());
        compositor_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"weston", "--backend=headless-backend.so", "--socket=" + socket_,
                                     "--no-config", "--idle-time=0", "--width=1280", "--height=1024",
                                     "--log=" + runtime_ + "/weston.log"},
            std::vector<std::string>{pathVariable(), "XDG_RUNTIME_DIR=" + runtime_, "HOME=" + runtime_});
        // Weston says nothing when it is ready, but it listens once its socket is there.
        const Clock::time_point deadline = Clock::now() + ShowLimit;
        while (!std::filesystem::exists(runtime_ + "/" + socket_) && Clock::now() < deadline) {
            if (compositor_->waitForExit(10ms))
                break;
        }
        if (!std::filesystem::exists(runtime_ + "/" + socket_))
            throw std::runtime_error("Weston did not start: " + contentsOf(runtime_ + "/weston.log"));
    }
    ~PrivateCompositor()
    {
        compositor_->signal(SIGTERM);
        compositor_->waitForExit(EndLimit);
        compositor_.reset();
        // The clients Weston started (its panel, its keyboard) outlive it by a moment.
        endAdoptedProcesses({});
        std::filesystem::remove_all(runtime_);
    }
    PrivateCompositor(const PrivateCompositor&) = delete;
    PrivateCompositor& operator=(const PrivateCompositor&) = delete;

    const std::string& runtime() const noexcept { return runtime_; }
    const std::string& socket() const noexcept { return socket_; }

private:
    std::string runtime_;
    std::string socket_;
    std::unique_ptr<ChildProcess> compositor_;
};

// The program on the compositor, connected to the two peers by the probe, its standard error
// (Qt's messages and the client's protocol log) in a file.
class WaylandTest : public ::testing::Test {
protected:
    // The clients that Weston starts are the test's to reap once Weston has ended.
    static void SetUpTestSuite() { becomeSubreaper(); }

    void SetUp() override
    {
        if (missingTool({"weston"}))
            GTEST_SKIP() << "weston is not installed (./test installs it)";
        compositor_ = std::make_unique<PrivateCompositor>();
        errors_ = compositor_->runtime() + "/program.stderr";
        std::filesystem::create_directory(compositor_->runtime() + "/home");
        std::vector<std::string> environment{
            // A UTF-8 locale, as a desktop session gives: Qt 6.8 warns when started with none.
            pathVariable(), "LANG=C.UTF-8", "HOME=" + compositor_->runtime() + "/home",
            "XDG_RUNTIME_DIR=" + compositor_->runtime(), "WAYLAND_DISPLAY=" + compositor_->socket(),
            "QT_QPA_PLATFORM=wayland", "WAYLAND_DEBUG=client",
            // Each of Qt's messages on one line of its own, with its kind and category.
            "QT_MESSAGE_PATTERN=qt message: %{type} %{category}: %{message}",
            "QT_PLUGIN_PATH=" TQX_PROBE_PLUGIN_DIR,
            "QT_QPA_GENERIC_PLUGINS=connectprobe:" + peers_[0].portText() + ":" + peers_[1].portText()};
#ifdef TQX_PROGRAM_LEAKS_UNCHECKED
        // The run's own sanitizer options, without the leak search (tests/wayland/CMakeLists.txt).
        const char* options = std::getenv("ASAN_OPTIONS");
        environment.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") + ":detect_leaks=0");
#endif
        program_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{TQX_PROGRAM}, environment,
            ChildStart{.output = StandardStream::Pipe, .error = StandardStream::File, .errorFile = errors_});
    }

    // Ends the program as a Wayland session's log-out does; its wait status.
    std::optional<int> endProgram()
    {
        program_->signal(SIGTERM);
        return program_->waitForExit(EndLimit);
    }

    // The arguments of each request of the program's protocol log to an object of the interface.
    std::vector<std::string> requests(const std::string& interface, const std::string& request) const
    {
        // libwayland logs a client's request as "[time]  -> interface@id.request(arguments)";
        // from 1.23 on, as "[time] {queue name}  -> interface#id.request(arguments)".
        const std::regex pattern(R"(^\[ *[0-9.]+\] +(\{[^}]*\} +)?-> )" + interface + R"([@#][0-9]+\.)" + request
                                 + R"(\((.*)\)$)");
        std::vector<std::string> found;
        std::ifstream log(errors_);
        for (std::string line; std::getline(log, line);) {
            std::smatch match;
            if (std::regex_match(line, match, pattern))
                found.push_back(match[2]);
        }
        return found;
    }

    // Every warning Qt wrote, its Wayland plugin's among them, one per line.
    std::string qtWarnings() const
    {
        std::string warnings;
        std::ifstream log(errors_);
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("qt message: warning ", 0) == 0 || line.rfind("qt message: critical ", 0) == 0
                || line.rfind("qt message: fatal ", 0) == 0)
                warnings += line + "\n";
        }
        return warnings;
    }

    // Each peer sends a line the program never asks for, so that its close has unread input.
    LoopbackPeer peers_[2] = {LoopbackPeer(PeerScript().send("never received\r\n")),
                              LoopbackPeer(PeerScript().send("never received\r\n"))};
    std::unique_ptr<PrivateCompositor> compositor_;
    std::string errors_;

    // What the program and the compositor said, for a failure's message.
    std::string logs() const
    {
        return "\n--- the program's standard error:\n" + contentsOf(errors_) + "\n--- Weston's log:\n" +
               contentsOf(compositor_->runtime() + "/weston.log");
    }
    std::unique_ptr<ChildProcess> program_;
};

TEST_F(WaylandTest, theWindowIsShownWithItsTitleAndApplicationIdAndQtWarnsOfNothing)
{
    ASSERT_EQ(program_->readLine(ShowLimit), "shown: yes") << "the main window never showed" << logs();
    ASSERT_TRUE(endProgram()) << "the program did not end";

    // The window shell's requests that name the window and the application, and the window's
    // content handed to the compositor.
    EXPECT_EQ(requests("xdg_toplevel", "set_title"),
              std::vector<std::string>{std::string("\"") + MainWindowCaption + "\""});
    EXPECT_EQ(requests("xdg_toplevel", "set_app_id"), std::vector<std::string>{"\"org.example.tqxr27\""});
    EXPECT_FALSE(requests("wl_surface", "attach").empty()) << "no surface got a buffer";
    EXPECT_EQ(qtWarnings(), "");
}

// Log-out ends the program with SIGTERM: the event loop ends, the window's destruction closes
// both connections as a disconnect does, with a FIN even with unread input, and it exits with 0.
TEST_F(WaylandTest, aSignalClosesBothConnectionsWithAFinAndTheProgramExitsNormally)
{
    ASSERT_EQ(program_->readLine(ShowLimit), "shown: yes") << "the main window never showed" << logs();
    ASSERT_EQ(program_->readLine(ShowLimit), "pressed: Button1 Button3");
    for (LoopbackPeer& peer : peers_)
        ASSERT_TRUE(peer.waitUntilDone(ShowLimit)) << "the program never connected";

    const std::optional<int> status = endProgram();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    EXPECT_EQ(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, 0) << logs();
    for (std::size_t channel = 0; channel < 2; ++channel) {
        const PeerConnection seen = peers_[channel].waitUntilEnded(0);
        EXPECT_TRUE(seen.endOfStream) << "channel " << channel + 1 << ": no FIN";
        EXPECT_FALSE(seen.reset) << "channel " << channel + 1 << ": reset";
        EXPECT_EQ(peers_[channel].connectionCount(), 1u) << "channel " << channel + 1;
    }
    EXPECT_EQ(qtWarnings(), "");
}

} // namespace
