// For scale beside the empty window: the same with one label, so that the cost of showing
// a first line of text (loading the font configuration) can be told apart from ours.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("Réception"));
    window.show();
    return application.exec();
}
