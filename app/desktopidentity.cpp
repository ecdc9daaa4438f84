// The program as the desktop knows it: name, version, desktop entry, icon and language.
#include "desktopidentity.h"

#include "iconpixels.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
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
    QIcon icon;
    for (const IconRendering& rendering : IconRenderings) {
        // Read in place; the pixmap takes a copy in the display's own format.
        const QImage image(reinterpret_cast<const uchar*>(rendering.pixels), rendering.size, rendering.size,
                           rendering.size * qsizetype(sizeof *rendering.pixels), QImage::Format_ARGB32);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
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
