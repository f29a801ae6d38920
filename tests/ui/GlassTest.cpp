/*
 * Checks that a glass widget laid over a picture changes the pixels beneath by its colour and
 * combining style, and that the glass's own children still draw over that picture. Each test fills
 * a host with a TImage of a many-coloured picture, captures what the host shows, adds the glass
 * and compares a second capture with the first.
 */
#include "UiTestSupport.h"

#include "views/Glass.h"
#include "views/Graphics.h"
#include "views/Image.h"

#include <QLinearGradient>
#include <QPainter>
#include <QtTest>

namespace {

// A picture with many different colours, so that a changed pixel shows.
QPixmap Colourful() {
    // Red follows the column, green the row and blue their product, so neighbouring pixels differ;
    // at 80 by 60 red peaks at 79*3 = 237 and green at 59*4 = 236, both within 0 to 255.
    QImage image(80, 60, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(x * 3, y * 4, (x * y) % 256));
    return QPixmap::fromImage(image);
}

// The image arrives by value, so the caller's capture stays as it was and can still serve as the
// reference.
QImage Inverted(QImage image) {
    image.invertPixels();
    return image;
}

} // namespace

class GlassTest : public QObject {
    Q_OBJECT

private slots:
    void CombinesItsColourWithThePictureBeneath_data() {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("expected");
        QTest::newRow("white and") << QColor(Qt::white) << int(TGlassStyle::gsSrcAnd) << "unchanged";
        QTest::newRow("white copy") << QColor(Qt::white) << int(TGlassStyle::gsSrcCopy) << "unchanged";
        QTest::newRow("black and") << QColor(Qt::black) << int(TGlassStyle::gsSrcAnd) << "black";
        QTest::newRow("white xor") << QColor(Qt::white) << int(TGlassStyle::gsSrcInvert) << "inverted";
        QTest::newRow("black or") << QColor(Qt::black) << int(TGlassStyle::gsSrcPaint) << "unchanged";
    }
    void CombinesItsColourWithThePictureBeneath() {
        QFETCH(QColor, color);
        QFETCH(int, style);
        QFETCH(QString, expected);
        QWidget host;
        host.resize(80, 60);
        TImage picture(&host);
        picture.setGeometry(0, 0, 80, 60);
        picture.SetPicture(Colourful());
        // Captured before the glass exists, so it is the reference for every expected outcome.
        const QImage beneath = Shown(&host);

        TGlass glass(&host);
        glass.setGeometry(0, 0, 80, 60);
        glass.SetColor(color);
        glass.SetStyle(static_cast<TGlassStyle>(style));
        const QImage shown = Shown(&host);
        if (expected == "unchanged") {
            QCOMPARE(shown, beneath);
        } else if (expected == "inverted") {
            QCOMPARE(shown, Inverted(beneath));
        } else {
            QImage black(shown.size(), shown.format());
            black.fill(Qt::black);
            QCOMPARE(shown, black);
        }
    }

    void ChildrenDrawOverAnInvisibleGlass() {
        QWidget host;
        host.resize(80, 60);
        TImage picture(&host);
        picture.setGeometry(0, 0, 80, 60);
        picture.SetPicture(Colourful());
        TGlass glass(&host);
        // The glass covers only part of the picture, so the overlay at (5, 5) inside it lands at
        // (15, 15) in host coordinates.
        glass.setGeometry(10, 10, 40, 30);
        TImage overlay(&glass);
        overlay.setGeometry(5, 5, 10, 10);
        overlay.SetPicture(SolidPicture({10, 10}, Qt::red));
        const QImage shown = Shown(&host);
        QCOMPARE(shown.pixelColor(15, 15), QColor(Qt::red));
        // (40, 35) lies inside the glass but outside the overlay, so the picture must show through
        // untouched.
        QCOMPARE(shown.pixelColor(40, 35), Pixels(Colourful()).pixelColor(40, 35));
    }
};

QTEST_MAIN(GlassTest)
#include "GlassTest.moc"
