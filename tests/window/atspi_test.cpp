// What a screen reader finds of the real program through AT-SPI: on an X server of the test's
// own, with a session bus and the accessibility bus it starts, read by AT-SPI's own client
// library (atspitree.py) as a reader such as Orca reads it.
#include "childprocess.h"
#include "privatedisplay.h"
#include "temporaryhome.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr char MainWindowCaption[] = "TQX-R27 Test QV";
// The box whose list the reader opens and closes.
constexpr char DroppedBox[] = "Hôte, canal 1";
// Walking the whole tree over the bus takes under a second here, far longer on a loaded machine.
constexpr std::chrono::milliseconds ReadLimit = 120s;

// One object as the reader finds it, or one step of opening and closing the box's list.
struct Found {
    std::string path; // child indices from the application ("/" itself), or "open" or "closed"
    std::string role;
    std::set<std::string> states;
    std::string name;

    bool has(const std::string& state) const { return states.count(state) != 0; }
    bool isInside(const Found& other) const { return path.rfind(other.path + "/", 0) == 0; }
};

std::vector<Found> parsed(const std::string& output)
{
    std::vector<Found> found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Found object;
        std::string states;
        std::getline(fields, object.path, '\t');
        std::getline(fields, object.role, '\t');
        std::getline(fields, states, '\t');
        std::getline(fields, object.name);
        std::istringstream names(states);
        for (std::string state; std::getline(names, state, ',');)
            object.states.insert(state);
        found.push_back(object);
    }
    return found;
}

// The program, started once for all the cases, and what the reader found of it.
class AtspiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        becomeSubreaper();
        if (const std::optional<std::string> tool = missingTool({"Xvfb", "dbus-daemon", "dbus-send"})) {
            skipped_ = *tool + " is not installed";
            return;
        }
        if (!outputOf({TQX_ATSPI_PYTHON, "-c", "import gi; gi.require_version('Atspi', '2.0')"}, {pathVariable()})) {
            skipped_ = "Python's bindings of AT-SPI (python3-gi, gir1.2-atspi-2.0) are not installed";
            return;
        }
        display_ = std::make_unique<PrivateDisplay>();
        home_ = std::make_unique<TemporaryHome>();
        std::vector<std::string> environment{pathVariable(), "HOME=" + home_->home(),
                                             "XDG_RUNTIME_DIR=" + home_->runtime(), display_->variable()};
        const SessionBus bus(environment);
        ASSERT_FALSE(bus.address().empty()) << "the session bus did not start";
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
        // As a screen reader does when it starts: it turns the desktop's accessibility on,
        // which starts the accessibility bus; the program then joins it as it starts.
        ASSERT_TRUE(outputOf({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                              "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                              "variant:boolean:true"},
                             environment))
            << "the accessibility bus did not start";
        std::vector<std::string> programEnvironment = environment;
        programEnvironment.push_back("QT_QPA_PLATFORM=xcb");
        ChildProcess program({TQX_PROGRAM}, programEnvironment);
        const std::optional<std::string> output =
            outputOf({TQX_ATSPI_PYTHON, TQX_ATSPI_TREE, std::to_string(program.pid()), DroppedBox}, environment,
                     ReadLimit);
        program.signal(SIGTERM);
        EXPECT_TRUE(program.waitForExit(EndLimit)) << "the program did not end";
        ASSERT_TRUE(output) << "the reader could not read the program's tree";
        found_ = parsed(*output);
    }

    static void TearDownTestSuite()
    {
        if (display_)
            endAdoptedProcesses({display_->pid()});
        display_.reset();
        home_.reset();
    }

    void SetUp() override
    {
        if (!skipped_.empty())
            GTEST_SKIP() << skipped_;
        ASSERT_FALSE(found_.empty()) << "the reader found nothing";
    }

    // The objects of the tree with that name and role, or the box's lines of that step.
    static std::vector<Found> named(const std::string& name, const std::string& role, const std::string& step = {})
    {
        std::vector<Found> matches;
        std::copy_if(found_.begin(), found_.end(), std::back_inserter(matches), [&](const Found& object) {
            const bool inStep = step.empty() ? object.path.starts_with('/') : object.path == step;
            return inStep && object.name == name && object.role == role;
        });
        return matches;
    }

    // The program's main window: the application's child with the window's caption.
    static std::optional<Found> mainWindow()
    {
        for (const Found& object : found_) {
            if (object.name == MainWindowCaption && std::count(object.path.begin(), object.path.end(), '/') == 1)
                return object;
        }
        return std::nullopt;
    }

    static std::vector<Found> found_;
    static std::string skipped_;
    static std::unique_ptr<PrivateDisplay> display_;
    static std::unique_ptr<TemporaryHome> home_;
};

std::vector<Found> AtspiTest::found_;
std::string AtspiTest::skipped_;
std::unique_ptr<PrivateDisplay> AtspiTest::display_;
std::unique_ptr<TemporaryHome> AtspiTest::home_;

// A reader takes an object with a window's role for a window of its own, and says nothing of
// the focus inside it while that window is not the active one.
TEST_F(AtspiTest, noObjectInsideTheMainWindowHasAWindowsRole)
{
    const std::optional<Found> window = mainWindow();
    ASSERT_TRUE(window) << "no window is captioned " << MainWindowCaption;
    int inside = 0;
    for (const Found& object : found_) {
        if (!object.isInside(*window))
            continue;
        ++inside;
        for (const char* role : {"frame", "window", "dialog"})
            EXPECT_NE(object.role, role) << object.path << " (" << object.name << ")";
    }
    // The window's controls, the boxes' parts and the presets: many more than the 26 controls.
    EXPECT_GT(inside, 26);
}

// Each box sits in its channel's panel, which a reader names as the focus enters the box.
TEST_F(AtspiTest, eachSendBoxAndReceptionAreaIsInsideAPanelNamedForItsChannel)
{
    struct Case {
        const char* panel;
        const char* box;
        bool multiLine;
    };
    constexpr std::array<Case, 4> cases{{{"Envoi, canal 1", "Texte à envoyer, canal 1", false},
                                         {"Réception, canal 1", "Réception, canal 1", true},
                                         {"Envoi, canal 2", "Texte à envoyer, canal 2", false},
                                         {"Réception, canal 2", "Réception, canal 2", true}}};
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.panel);
        const std::vector<Found> panels = named(expected.panel, "panel");
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_TRUE(panels[0].has("showing"));
        const std::vector<Found> boxes = named(expected.box, "text");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].path, panels[0].path + "/0") << "the box is not the panel's own child";
        EXPECT_TRUE(boxes[0].has("focusable") && boxes[0].has("editable"));
        EXPECT_EQ(boxes[0].has("multi-line"), expected.multiLine);
    }
}

// A reader says of a combo box that it can be typed in and opened, and whether its list shows.
TEST_F(AtspiTest, theHostAndPortBoxesAreEditableAndExpandableAndExpandedWhileTheirListShows)
{
    for (const char* name : {"Hôte, canal 1", "Port, canal 1", "Hôte, canal 2", "Port, canal 2"}) {
        SCOPED_TRACE(name);
        const std::vector<Found> boxes = named(name, "combo box");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].has("editable"));
        EXPECT_TRUE(boxes[0].has("expandable"));
        EXPECT_FALSE(boxes[0].has("expanded"));
    }
    const std::vector<Found> opened = named(DroppedBox, "combo box", "open");
    const std::vector<Found> closed = named(DroppedBox, "combo box", "closed");
    ASSERT_EQ(opened.size(), 1u) << "the list of " << DroppedBox << " never showed";
    ASSERT_EQ(closed.size(), 1u) << "the list of " << DroppedBox << " never went";
    EXPECT_TRUE(opened[0].has("expanded"));
    EXPECT_TRUE(opened[0].has("expandable"));
    EXPECT_FALSE(closed[0].has("expanded"));
}

} // namespace
