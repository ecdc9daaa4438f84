// The window at 120 dpi: its layout scales with the font's text height, its size does not.
#include "designedlayout.h"
#include "formdriver.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

class FormScalingTest : public QObject {
    Q_OBJECT

    // The text height of the window font over that of the same font at 96 dpi (11 pixels).
    static std::pair<int, int> textHeights(const QFont& font)
    {
        QFont atDesign(font);
        atDesign.setPixelSize(11);
        return {QFontMetrics(font).height(), QFontMetrics(atDesign).height()};
    }

    static int scaled(int length, std::pair<int, int> ratio)
    {
        return (length * ratio.first + ratio.second / 2) / ratio.second;
    }

private slots:
    void shouldScaleControlsByTextHeight_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < DesignedLayout.size(); ++i)
            QTest::newRow(DesignedLayout[i].name) << int(i);
    }

    void shouldScaleControlsByTextHeight()
    {
        QFETCH(int, index);
        const DesignedPlace& place = DesignedLayout[std::size_t(index)];
        FormDriver driver;
        // 8 points at 120 dpi.
        QCOMPARE(driver.form().font().pixelSize(), 13);
        const auto ratio = textHeights(driver.form().font());
        QVERIFY2(ratio.first > ratio.second, "the larger font should have a larger text height");
        const QWidget* control = driver.control(QString::fromLatin1(place.name));
        const QRect& designed = place.geometry;
        QCOMPARE(control->pos(), QPoint(scaled(designed.left(), ratio), scaled(designed.top(), ratio)));
        QCOMPARE(control->height(), scaled(designed.height(), ratio));
        if (!isLabel(place))
            QCOMPARE(control->width(), scaled(designed.width(), ratio));
    }

    void shouldKeepOuterSizeAndScrollToControls()
    {
        FormDriver driver;
        TForm1& form = driver.form();
        QCOMPARE(form.frameGeometry().size(), QSize(1010, 500));
        const auto* scrollArea = form.findChild<QScrollArea*>();
        QVERIFY(QTest::qWaitFor([&] { return scrollArea->horizontalScrollBar()->isVisible(); }));
        QVERIFY(scrollArea->verticalScrollBar()->isVisible());
        QVERIFY(driver.tabTo("Button7"));
        QWidget* button7 = driver.control("Button7");
        QCOMPARE(QApplication::focusWidget(), button7);
        QVERIFY2(driver.inView("Button7"), "the focused button was not scrolled into view");
    }
};

int main(int argc, char* argv[])
{
    // A resolution that Qt shows the program as it is, rather than in scaled device pixels.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_FONT_DPI", "120");
    QApplication application(argc, argv);
    FormScalingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "formscaling_test.moc"
