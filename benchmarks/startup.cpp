// Start-up: the program from exec to its window mapped and to its first paint, and its
// resident memory once shown, against two yardsticks started alike: a plain Qt window with
// the program's 26 controls, and an empty Qt window. All on one private Xvfb and one private
// session bus, in the same environment, runs rotated round by round. Then the program's own
// start-up steps, each timed by itself.
#include "childprocess.h"
#include "harness.h"
#include "privatedisplay.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int ShowLimitMs = 20 * 1000;
// From the map to the first paint; longer means the paint was missed (see launch).
constexpr int PaintLimitMs = 5 * 1000;
// After the first paint: time for the window to settle before memory is read.
std::chrono::milliseconds settleTime{250};

struct Launch {
    double mapped;  // seconds from exec to the window's MapNotify
    double painted; // seconds from exec to the first drawing into it
    double residentMiB;
};

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The X server as the benchmark sees it: every top-level window created, mapped and drawn
// into. Drawing is seen through the DAMAGE extension, set on each window as it is created,
// before its program can map it.
class Display {
public:
    Display()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            throw std::runtime_error("cannot open the X display");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!damage || !damage->present)
            throw std::runtime_error("the X server has no DAMAGE extension");
        damageNotify_ = std::uint8_t(damage->first_event + XCB_DAMAGE_NOTIFY);
        Reply<xcb_damage_query_version_reply_t> version(
            xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr),
            &std::free);
        if (!version)
            throw std::runtime_error("the X server's DAMAGE extension does not answer");
        // Every window created or mapped on the screen is reported to us.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr),
            &std::free);
        pidAtom_ = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        xcb_flush(connection_);
    }
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    void dropPendingEvents()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
    }

    // Waits until a window of the process is mapped and then drawn into; the moments it
    // was, {mapped, painted}, or negative numbers.
    std::pair<double, double> waitForWindowOf(pid_t pid)
    {
        double deadline = monotonicSeconds() + ShowLimitMs / 1e3;
        xcb_window_t shown = XCB_WINDOW_NONE;
        double mapped = -1;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const double seen = monotonicSeconds();
                const std::uint8_t type = event->response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY) {
                    const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                    if (created->parent == root_)
                        xcb_damage_create(connection_, xcb_generate_id(connection_), created->window,
                                          XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    xcb_flush(connection_);
                } else if (type == XCB_MAP_NOTIFY && shown == XCB_WINDOW_NONE) {
                    const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                    if (ownerOf(window) == pid) {
                        shown = window;
                        mapped = seen;
                        deadline = std::min(deadline, seen + PaintLimitMs / 1e3);
                    }
                } else if (type == damageNotify_ && shown != XCB_WINDOW_NONE &&
                           reinterpret_cast<xcb_damage_notify_event_t*>(event)->drawable == shown) {
                    std::free(event);
                    return {mapped, seen};
                }
                std::free(event);
            }
            const int left = int((deadline - monotonicSeconds()) * 1e3);
            pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
            if (left <= 0 || ::poll(&readable, 1, left) == 0 || xcb_connection_has_error(connection_))
                return {mapped, -1};
        }
    }

private:
    pid_t ownerOf(xcb_window_t window)
    {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
                                   nullptr),
            &std::free);
        if (!reply || xcb_get_property_value_length(reply.get()) != 4)
            return -1;
        std::uint32_t pid = 0;
        std::memcpy(&pid, xcb_get_property_value(reply.get()), sizeof pid);
        return pid_t(pid);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
    std::uint8_t damageNotify_ = 0;
};

double residentMiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes / 1024;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// One start of the program, until its window is drawn and has settled; nullopt when the window
// was mapped but no drawing into it was seen.
std::optional<Launch> tryLaunch(Display& display, const char* program)
{
    display.dropPendingEvents();
    std::string path = program;
    char* arguments[] = {path.data(), nullptr};
    pid_t pid = -1;
    const double start = monotonicSeconds();
    // Their warnings (no XDG_RUNTIME_DIR under a bare Xvfb) are not ours to print.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, program, &quiet, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        throw std::runtime_error(std::string("cannot start ") + program);
    const auto [mapped, painted] = display.waitForWindowOf(pid);
    double resident = 0;
    if (painted >= 0) {
        std::this_thread::sleep_for(settleTime);
        resident = residentMiB(pid);
    }
    ::kill(pid, SIGTERM);
    waitFor(pid);
    if (mapped < 0)
        throw std::runtime_error(std::string(program) + " showed no window");
    if (painted < 0)
        return std::nullopt;
    return Launch{mapped - start, painted - start, resident};
}

// The drawing is seen only if the benchmark set DAMAGE on the window before its program drew
// into it: on a loaded machine the benchmark can be that late, once in a while. Then the
// start counts for nothing and is made again.
Launch launch(Display& display, const char* program)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (const std::optional<Launch> launched = tryLaunch(display, program))
            return *launched;
    }
    throw std::runtime_error(std::string(program) + " was never seen drawing its window");
}

// One start of the program taken apart: each step's milliseconds by its name, in order.
std::vector<std::pair<std::string, double>> startSteps()
{
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    std::string path = TQX_STARTUP_STEPS;
    char* arguments[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        throw std::runtime_error("cannot start " + path);
    }
    // Read until it ends (its output closes), within the limit and a bounded length.
    std::string text;
    bool ended = false;
    const double deadline = monotonicSeconds() + ShowLimitMs / 1e3;
    while (!ended && text.size() < 64 * 1024) {
        const int left = int((deadline - monotonicSeconds()) * 1e3);
        pollfd readable{output[0], POLLIN, 0};
        char chunk[4096];
        if (left <= 0 || ::poll(&readable, 1, left) <= 0)
            break;
        const ssize_t got = ::read(output[0], chunk, sizeof chunk);
        if (got < 0)
            break;
        ended = got == 0;
        text.append(chunk, std::size_t(got));
    }
    ::close(output[0]);
    // Stuck: its own SIGTERM handler would only ask an event loop it is not in to end.
    if (!ended)
        ::kill(pid, SIGKILL);
    const int status = waitFor(pid);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(path + " did not finish its start");
    std::vector<std::pair<std::string, double>> steps;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t name = line.find('\t'), value = line.rfind('\t');
        if (line.rfind("STEP\t", 0) == 0 && value > name)
            steps.emplace_back(line.substr(name + 1, value - name - 1), std::atof(line.c_str() + value + 1));
    }
    if (steps.empty())
        throw std::runtime_error(path + " timed no step");
    return steps;
}

// The three windows of a round, in an order that turns round by round, so that none always
// starts first on a cold machine or last on a warm one.
std::array<Launch, 3> launchRound(Display& display, int round, const std::array<const char*, 3>& programs)
{
    std::array<Launch, 3> launches{};
    for (int i = 0; i < 3; ++i) {
        const int which = (i + round) % 3;
        launches[std::size_t(which)] = launch(display, programs[std::size_t(which)]);
    }
    return launches;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options = parseOptions(argc, argv);
    // One round is three starts of 50 to 70 ms on a shared machine: many rounds hold the median still.
    const int rounds = options.smoke ? 1 : 51;
    if (options.smoke)
        settleTime = std::chrono::milliseconds(50);
    // Every window in the same setting: on the X server, in French as the program's users
    // run it (so Qt's translations load), with the one bus of this run.
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANGUAGE");
    ::setenv("LANG", "fr_FR.UTF-8", 1);
    const PrivateDisplay server(BenchScreen);
    ::setenv("DISPLAY", server.name().c_str(), 1);
    const SessionBus bus({pathVariable()});
    if (bus.address().empty())
        throw std::runtime_error("dbus-daemon gave no address (Debian package dbus-daemon)");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    Display display;
    const std::array<const char*, 3> programs{TQX_PROGRAM, TQX_PLAIN_WINDOW, TQX_EMPTY_WINDOW};
    enum { Program, Plain, Empty };

    // Warm-up: all from the page cache from here on, and the bus's accessibility bus started.
    if (!options.smoke)
        launchRound(display, 0, programs);
    std::vector<double> mapRatios, paintRatios, extra;
    std::array<std::vector<double>, 3> mapped, painted, resident;
    for (int round = 0; round < rounds; ++round) {
        const std::array<Launch, 3> launches = launchRound(display, round, programs);
        for (std::size_t i = 0; i < 3; ++i) {
            mapped[i].push_back(launches[i].mapped);
            painted[i].push_back(launches[i].painted);
            resident[i].push_back(launches[i].residentMiB);
        }
        mapRatios.push_back(launches[Program].mapped / launches[Plain].mapped);
        paintRatios.push_back(launches[Program].painted / launches[Plain].painted);
        extra.push_back(launches[Program].residentMiB - launches[Empty].residentMiB);
    }
    const auto ms = [](const std::vector<double>& seconds) { return median(seconds) * 1e3; };
    std::printf("start-up, %d rounds: to the map / to the first paint\n", rounds);
    const char* names[] = {"program", "plain window, 26 controls", "empty window"};
    for (std::size_t i = 0; i < 3; ++i)
        std::printf("  %-26s %6.1f ms / %6.1f ms, resident %.1f MiB\n", names[i], ms(mapped[i]), ms(painted[i]),
                    median(resident[i]));
    std::printf("  program / plain window: map %.3f (range %.3f-%.3f), first paint %.3f (range %.3f-%.3f)\n",
                median(mapRatios), minimum(mapRatios), maximum(mapRatios), median(paintRatios),
                minimum(paintRatios), maximum(paintRatios));
    std::printf("  resident, program - empty window: +%.1f MiB (range +%.1f-+%.1f)\n", median(extra),
                minimum(extra), maximum(extra));

    // The program's steps, by themselves.
    std::vector<std::string> stepNames;
    std::map<std::string, std::vector<double>> stepTimes;
    const int stepRounds = options.smoke ? 1 : rounds;
    for (int round = 0; round < stepRounds; ++round) {
        for (const auto& [name, milliseconds] : startSteps()) {
            if (!stepTimes.count(name))
                stepNames.push_back(name);
            stepTimes[name].push_back(milliseconds);
        }
    }
    std::printf("start-up steps of the program, each by itself (median of %d starts):\n", stepRounds);
    for (const std::string& name : stepNames)
        std::printf("  %8.2f ms  %s\n", median(stepTimes[name]), name.c_str());

    const double mapRatio = median(mapRatios);
    const double paintRatio = median(paintRatios);
    const double more = median(extra);
    printFigure(options, "start-up", "exec to window mapped, vs the plain 26-control window",
                fixed(ms(mapped[Program]), 1) + " ms / " + fixed(ms(mapped[Plain]), 1) + " ms = " + fixed(mapRatio, 3) +
                    " x",
                "<= 1.10 x", mapRatio <= 1.10);
    printFigure(options, "start-up", "exec to first paint, vs the plain 26-control window",
                fixed(ms(painted[Program]), 1) + " ms / " + fixed(ms(painted[Plain]), 1) + " ms = " +
                    fixed(paintRatio, 3) + " x",
                "<= 1.10 x", paintRatio <= 1.10);
    printFigure(options, "start-up", "resident memory once shown, vs an empty Qt window",
                fixed(median(resident[Program]), 1) + " MiB - " + fixed(median(resident[Empty]), 1) + " MiB = +" +
                    fixed(more, 1) + " MiB",
                "<= +8 MiB", more <= 8);
    return 0;
}
