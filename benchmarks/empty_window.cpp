// The start-up benchmark's yardstick: an empty Qt 6 window, shown, running its event loop.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.show();
    return application.exec();
}
