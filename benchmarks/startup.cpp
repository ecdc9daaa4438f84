// Start-up: the program from exec to its window shown, and its resident memory once shown,
// against an empty Qt 6 window, both under one private Xvfb, runs interleaved.
#include "harness.h"
#include "virtualdisplay.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int ShowLimitMs = 20 * 1000;
// After the window is mapped: time for the first paint before memory is read.
std::chrono::milliseconds settleTime{500};

struct Launch {
    double seconds;
    double residentMiB;
};

class Display {
public:
    Display()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            throw std::runtime_error("cannot open the X display");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Every window mapped on the screen is reported to us.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr),
            &std::free);
        pidAtom_ = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        xcb_flush(connection_);
    }
    ~Display() { xcb_disconnect(connection_); }

    void dropPendingEvents()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
    }

    // Waits until a window of the process is mapped; the moment it was, or a negative number.
    double waitForWindowOf(pid_t pid)
    {
        const double deadline = monotonicSeconds() + ShowLimitMs / 1e3;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const double seen = monotonicSeconds();
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                std::free(event);
                if (mapped && ownerOf(window) == pid)
                    return seen;
            }
            const int left = int((deadline - monotonicSeconds()) * 1e3);
            pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
            if (left <= 0 || ::poll(&readable, 1, left) == 0 || xcb_connection_has_error(connection_))
                return -1;
        }
    }

private:
    pid_t ownerOf(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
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

Launch launch(Display& display, const char* program)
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
    const double shown = display.waitForWindowOf(pid);
    double resident = 0;
    if (shown >= 0) {
        std::this_thread::sleep_for(settleTime);
        resident = residentMiB(pid);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (shown < 0)
        throw std::runtime_error(std::string(program) + " showed no window");
    return {shown - start, resident};
}

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options = parseOptions(argc, argv);
    const int rounds = options.smoke ? 1 : 15;
    if (options.smoke)
        settleTime = std::chrono::milliseconds(50);
    ::unsetenv("QT_QPA_PLATFORM"); // both on the X server
    VirtualDisplay server;
    Display display;

    if (!options.smoke) {
        launch(display, TQX_PROGRAM); // warm-up: all from the page cache from here on
        launch(display, TQX_EMPTY_WINDOW);
        launch(display, TQX_LABEL_WINDOW);
    }
    std::vector<double> programTimes, emptyTimes, ratios, programMemory, emptyMemory, extra, labelTimes, labelRatios;
    for (int round = 0; round < rounds; ++round) {
        const auto [program, empty] = alternated(
            round, [&] { return launch(display, TQX_PROGRAM); }, [&] { return launch(display, TQX_EMPTY_WINDOW); });
        // Not a goal: an empty window with one label, which shows what the first text costs.
        const Launch label = launch(display, TQX_LABEL_WINDOW);
        labelTimes.push_back(label.seconds);
        labelRatios.push_back(program.seconds / label.seconds);
        programTimes.push_back(program.seconds);
        emptyTimes.push_back(empty.seconds);
        ratios.push_back(program.seconds / empty.seconds);
        programMemory.push_back(program.residentMiB);
        emptyMemory.push_back(empty.residentMiB);
        extra.push_back(program.residentMiB - empty.residentMiB);
    }
    const double ratio = median(ratios);
    const double more = median(extra);
    std::printf("start-up: program %.1f ms, empty window %.1f ms, ratio %.3f (range %.3f-%.3f)\n",
                median(programTimes) * 1e3, median(emptyTimes) * 1e3, ratio, minimum(ratios), maximum(ratios));
    std::printf("          window with one label %.1f ms; program / it %.3f\n", median(labelTimes) * 1e3,
                median(labelRatios));
    std::printf("resident once shown: program %.1f MiB, empty window %.1f MiB\n", median(programMemory),
                median(emptyMemory));
    printFigure(options, "start-up", "exec to window shown, vs an empty Qt window",
                fixed(median(programTimes) * 1e3, 1) + " ms / " + fixed(median(emptyTimes) * 1e3, 1) +
                    " ms = " + fixed(ratio, 3) + " x",
                "<= 1.3 x", ratio <= 1.3);
    printFigure(options, "start-up", "resident memory once shown, vs an empty Qt window",
                fixed(median(programMemory), 1) + " MiB - " + fixed(median(emptyMemory), 1) + " MiB = +" +
                    fixed(more, 1) + " MiB",
                "<= +8 MiB", more <= 8);
    return 0;
}
