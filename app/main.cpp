// Starts the program: names it, shows the main window and runs the event loop.
#include "desktopidentity.h"
#include "desktopsession.h"
#include "errorbox.h"
#include "tform1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    forgoAutolaunchedSessionBus();
    QApplication application(argc, argv);
    endEventLoopWhenTheSessionEnds(application);
    identifyApplication();
    loadQtTranslations();
    TForm1 Form1(dispatchAction);
    Form1.show();
    return application.exec();
}
