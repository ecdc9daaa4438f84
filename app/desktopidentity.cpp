// The program as the desktop knows it: name, version, desktop entry, icon and language.
#include "desktopidentity.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void identifyApplication()
{
    // The name, not the display name, which Qt would append to every window caption.
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ApplicationVersion));
    // The Wayland app id, so the desktop matches the window to its entry. On X11 the window
    // class stays "tqx-r27", "Test TQX-R27", which the entry's StartupWMClass names.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(ApplicationId));
    QApplication::setWindowIcon(applicationIcon());
}

QIcon applicationIcon()
{
    QIcon builtIn;
    QDirIterator renderings(QStringLiteral(":/icons"), QDir::Files, QDirIterator::Subdirectories);
    while (renderings.hasNext())
        builtIn.addFile(renderings.next());
    return QIcon::fromTheme(QString::fromLatin1(ApplicationId), builtIn);
}

void loadQtTranslations()
{
    // Owned by the application, which keeps it installed for the whole run.
    // Built into the program where no Qt is installed beside it (Windows), else Qt's installed ones.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), QStringLiteral(":/qt/translations")) ||
        translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}
