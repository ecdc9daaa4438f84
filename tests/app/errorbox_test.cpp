// The error box: the period rule, what the box shows, and the dispatch that leads failures to it.
#include "errorbox.h"
#include "errors.h"
#include "designedlayout.h"
#include "formdriver.h"
#include "presentation.h"
#include "sessionending.h"
#include "windows1252.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A channel's failure with the message's bytes, NULs included.
ChannelError channelError(const QByteArray& message)
{
    return ChannelError(FailureKind::ConnectionFailed, std::string_view(message.constData(), std::size_t(message.size())));
}

} // namespace

class ErrorBoxTest : public QObject {
    Q_OBJECT

private slots:
    void shouldAddPeriodOnlyAfterBytesBeyondPeriod_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain word") << QByteArray("Not Connected") << QByteArray("Not Connected.");
        QTest::newRow("already a period") << QByteArray("Already connected.") << QByteArray("Already connected.");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("line break") << QByteArray("Socket Error # 10099\r\n") << QByteArray("Socket Error # 10099\r\n");
        QTest::newRow("space") << QByteArray("Read Timeout ") << QByteArray("Read Timeout ");
        QTest::newRow("closing parenthesis") << QByteArray("(busy)") << QByteArray("(busy)");
        QTest::newRow("exclamation mark") << QByteArray("Stop!") << QByteArray("Stop!");
        QTest::newRow("hyphen sorts before the period") << QByteArray("a-") << QByteArray("a-");
        QTest::newRow("slash sorts after it") << QByteArray("a/") << QByteArray("a/.");
        QTest::newRow("digit") << QByteArray("10061") << QByteArray("10061.");
        QTest::newRow("byte above 0x7F") << QByteArray("caf\xE9") << QByteArray("caf\xE9.");
    }

    void shouldAddPeriodOnlyAfterBytesBeyondPeriod()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, shown);
        const auto decoded = [](const QByteArray& bytes) {
            return decodeWindows1252(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        };
        QCOMPARE(QString::fromStdU16String(withClosingPeriod(decoded(message))), QString::fromStdU16String(decoded(shown)));
    }

    void shouldShowFailureInModalErrorBox_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("period added") << QByteArray("Not Connected") << QStringLiteral("Not Connected.");
        QTest::newRow("socket error")
            << QByteArray("Socket Error # 10061\r\nConnection refused.")
            << QStringLiteral("Socket Error # 10061\r\nConnection refused.");
        QTest::newRow("Windows-1252 bytes") << QByteArray("R\xE9" "ception \x80") << QStringLiteral("Réception €.");
        QTest::newRow("looks like markup") << QByteArray("<b>bold</b>") << QStringLiteral("<b>bold</b>.");
        // The whole message reaches the box, and the period rule reads its real last character.
        QTest::newRow("NUL inside, period added after it")
            << QByteArray("Stop!\0more", 10) << QStringLiteral("Stop!") + QChar(u'\0') + QStringLiteral("more.");
        QTest::newRow("NUL inside, no period after the last character")
            << QByteArray("word\0!", 6) << QStringLiteral("word") + QChar(u'\0') + QStringLiteral("!");
        QTest::newRow("NUL last") << QByteArray("word\0", 5) << QStringLiteral("word") + QChar(u'\0');
    }

    void shouldShowFailureInModalErrorBox()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, text);
        FormDriver driver;
        const auto box = answerMessageBox([&] {
            dispatchAction(driver.form(), [&] { throw channelError(message); });
        });
        QVERIFY(box);
        QCOMPARE(box->title, QStringLiteral("Test TQX-R27"));
        QCOMPARE(box->text, text);
        QCOMPARE(box->shownText, text);
        QCOMPARE(box->icon, QMessageBox::Critical);
        QCOMPARE(box->buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
        QCOMPARE(box->modality, Qt::ApplicationModal);
        // It belongs to the window it blocks, on the window system too, and stands on the
        // screen's centre, which is not the window's.
        QCOMPARE(box->transientParent, driver.form().windowHandle());
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY((driver.form().frameGeometry().center() - screenCentre).manhattanLength() > 20);
        QVERIFY2((box->centre - screenCentre).manhattanLength() <= 2, "the box is not centred on the screen");
    }

    // On each screen in turn: the box stands on the centre of the screen that shows the
    // window that was active. Run with two screens too (error_box_two_screens_test).
    void shouldCentreOnTheScreenThatShowsTheActiveWindow()
    {
        FormDriver driver;
        TForm1& form = driver.form();
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect available = screen->availableGeometry();
            form.move(available.topLeft() + QPoint(10, 10));
            QVERIFY(QTest::qWaitFor([&] { return form.screen() == screen; }));
            form.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&form));
            const auto box = answerMessageBox([&] {
                dispatchAction(form, [] { throw ChannelError(FailureKind::ConnectionFailed, "Not Connected"); });
            });
            QVERIFY(box);
            QVERIFY2((box->centre - available.center()).manhattanLength() <= 2,
                     qPrintable(QStringLiteral("the box's centre (%1, %2) is not that of the screen %3")
                                    .arg(box->centre.x()).arg(box->centre.y()).arg(screen->name())));
        }
    }

    // While the box is shown the window's controls are disabled, to assistive technology too,
    // whose press on a button would otherwise run its handler and stack a second box; once
    // the box is answered they are enabled, and the focus is where it was.
    void shouldDisableTheWindowWhileTheBoxIsShown()
    {
        FormDriver driver;
        QVERIFY(driver.activated());
        QWidget* focused = driver.control("Edit5");
        focused->setFocus(Qt::TabFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == focused; }));
        const auto reportsDisabled = [&](const DesignedPlace& place) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(driver.control(place.name));
            return accessible && accessible->state().disabled;
        };
        auto* press = driver.control<QPushButton>("Button3");
        QAccessibleActionInterface* pressing = QAccessible::queryAccessibleInterface(press)->actionInterface();
        QVERIFY(pressing);

        // Each box shown, in order; every box but the first is answered as soon as it shows.
        std::vector<QPointer<QMessageBox>> shown;
        QTimer answerer;
        answerer.setInterval(5);
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || std::find(shown.begin(), shown.end(), box) != shown.end())
                return;
            shown.emplace_back(box);
            if (shown.size() > 1)
                box->button(QMessageBox::Ok)->click();
        });
        answerer.start();
        QStringList enabledWhileShown;
        bool pressOffered = true;
        bool answerable = false;
        bool checked = false;
        QTimer checker;
        checker.setInterval(5);
        QObject::connect(&checker, &QTimer::timeout, [&] {
            if (shown.empty())
                return;
            checker.stop();
            for (const DesignedPlace& place : DesignedLayout) {
                if (!reportsDisabled(place))
                    enabledWhileShown.append(QString::fromLatin1(place.name));
            }
            pressOffered = pressing->actionNames().contains(QAccessibleActionInterface::pressAction());
            answerable = QAccessible::queryAccessibleInterface(shown.front()->button(QMessageBox::Ok))->state().disabled
                == false;
            // An enabled button takes the press as a click a moment later: wait for it to
            // be over, the second box it opens answered.
            pressing->doAction(QAccessibleActionInterface::pressAction());
            checked = QTest::qWaitFor([&] { return !press->isDown(); });
            shown.front()->button(QMessageBox::Ok)->click();
        });
        checker.start();
        dispatchAction(driver.form(), [] { throw ChannelError(FailureKind::ConnectionFailed, "Not Connected"); });
        checker.stop();
        answerer.stop();

        QVERIFY(checked);
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(enabledWhileShown, QStringList());
        QVERIFY2(!pressOffered, "a disabled button offers its press");
        QVERIFY2(answerable, "the box's own button is disabled");
        for (const DesignedPlace& place : DesignedLayout)
            QVERIFY2(!reportsDisabled(place), place.name);
        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == focused; }));
    }

    void shouldBeWideEnoughForItsWholeCaption_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("short message") << QByteArray("Not Connected");
        QTest::newRow("shortest message") << QByteArray("");
        QTest::newRow("long message") << QByteArray("Could not bind socket. Address and port are already in use.");
    }

    // A window manager draws the caption in its own font, often bold, beside an icon and
    // three buttons: a box as narrow as a short message cuts it.
    void shouldBeWideEnoughForItsWholeCaption()
    {
        QFETCH(QByteArray, message);
        FormDriver driver;
        const auto box = answerMessageBox([&] {
            dispatchAction(driver.form(), [&] { throw channelError(message); });
        });
        QVERIFY(box);
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        titleFont.setBold(true);
        const int buttons = 4 * QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
        const int needed = QFontMetrics(titleFont).horizontalAdvance(QStringLiteral("Test TQX-R27")) + buttons;
        QVERIFY2(box->width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(box->width).arg(needed)));
        // Its size taken once, before it is painted.
        QCOMPARE(box->resizesAfterPaint, 0);
    }

    void shouldReportAnyStandardException()
    {
        FormDriver driver;
        const auto box =
            answerMessageBox([&] { dispatchAction(driver.form(), [] { throw std::runtime_error("out of luck"); }); });
        QVERIFY(box);
        QCOMPARE(box->text, QStringLiteral("out of luck."));
    }

    void shouldEndActionAtFailureAndKeepWhatItChanged()
    {
        int before = 0;
        int after = 0;
        FormDriver driver;
        const auto box = answerMessageBox([&] {
            dispatchAction(driver.form(), [&] {
                ++before;
                throw ChannelError(FailureKind::ReadTimeout, "Read Timeout");
                ++after;
            });
        });
        QVERIFY(box);
        QCOMPARE(before, 1);
        QCOMPARE(after, 0);
    }

#ifndef _WIN32
    // Once the session's end has cancelled a wait, the program is ending and that wait's
    // failure is no news: no box holds the end up. Until then every failure has its box.
    // POSIX only: Windows ends a session with a window message, between two actions.
    void shouldShowNoBoxOnceTheSessionHasEnded_data()
    {
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("channelFailure");
        QTest::newRow("session going on, channel failure") << false << true;
        QTest::newRow("session going on, other failure") << false << false;
        QTest::newRow("session ended, channel failure") << true << true;
        QTest::newRow("session ended, other failure") << true << false;
    }

    void shouldShowNoBoxOnceTheSessionHasEnded()
    {
        QFETCH(bool, ended);
        QFETCH(bool, channelFailure);
        const SessionEnding session;
        if (ended)
            session.signal();
        FormDriver driver;
        const auto box = answerMessageBox([&] {
            dispatchAction(driver.form(), [&] {
                if (channelFailure)
                    throw ChannelError(FailureKind::ConnectionFailed, "Socket Error # 10004\r\nInterrupted system call.");
                throw std::runtime_error("out of luck");
            });
        });
        QCOMPARE(bool(box), !ended);
    }
#endif

    void shouldRunSucceedingActionWithoutBox()
    {
        int runs = 0;
        FormDriver driver;
        const auto box = answerMessageBox([&] { dispatchAction(driver.form(), [&] { ++runs; }); });
        QVERIFY(!box);
        QCOMPARE(runs, 1);
    }
};

QTEST_MAIN(ErrorBoxTest)
#include "errorbox_test.moc"
