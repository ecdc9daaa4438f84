// Starts the program: names it, shows the main window and runs the event loop.
#include "desktopidentity.h"
#include "desktopsession.h"
#include "errorbox.h"
#include "standardstreams.h"
#include "tform1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    holdClosedStandardStreams();
    forgoAutolaunchedSessionBus();
    QApplication application(argc, argv);
    endEventLoopWhenTheSessionEnds(application);
    identifyApplication();
    loadQtTranslations();
    // Every failure's box belongs to the main window, which exists by the time an action runs.
    TForm1 Form1([&Form1](const std::function<void()>& action) { dispatchAction(Form1, action); });
    Form1.show();
    return application.exec();
}
