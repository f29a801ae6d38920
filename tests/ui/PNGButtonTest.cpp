/*
 * Tests `TPNGButton` as an isolated widget. Each test builds a button, feeds it synthetic enter,
 * leave and mouse events or sets pictures and captions, then reads back its state, current
 * picture, caption, size or rendered pixels. Pictures are single-colour images, so the picture in
 * use can be identified from one pixel. Rendering tests put the button on a white host widget and
 * inspect what `Shown` returns for the host.
 */
#include "UiTestSupport.h"

#include "views/Graphics.h"
#include "views/PNGButton.h"
#include "views/UserAction.h"

#include <QEnterEvent>
#include <QPainter>
#include <QtTest>

namespace {

// Three solid colours tell the default, hot and pressed pictures apart by a single pixel.
const QColor kRed(Qt::red);
const QColor kGreen(Qt::green);
const QColor kBlue(Qt::blue);

// Sends the enter event directly to the widget, so the hot state is reached without moving a real
// pointer. The positions are inside any button used here.
void Enter(QWidget* widget) {
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(widget, &event);
}

void Leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// An invalid `QColor` stands for "no picture". A null picture therefore never compares equal to
// any of the test colours.
QColor PictureColor(const TPNGButton& button) {
    return button.CurrentPicture().isNull() ? QColor() : Pixels(button.CurrentPicture()).pixelColor(0, 0);
}

} // namespace

class PNGButtonTest : public QObject {
    Q_OBJECT

private slots:
    // Which picture and caption each state shows, given what the button has.
    void StatesFallBackToTheStatesBefore_data() {
        // Says whether a hot picture and caption are set. Default ones are always set.
        QTest::addColumn<bool>("hot");
        QTest::addColumn<bool>("press");
        QTest::addColumn<QColor>("hotPicture");
        QTest::addColumn<QColor>("pressPicture");
        QTest::addColumn<QString>("hotCaption");
        QTest::addColumn<QString>("pressCaption");
        QTest::newRow("default only") << false << false << kRed << kRed << "Normal"
                                      << "Normal";
        // With no pressed picture, pressing keeps the hot one. The press state falls back to hot
        // before default.
        QTest::newRow("default and hot") << true << false << kGreen << kGreen << "Hot"
                                         << "Hot";
        // With no hot picture, hovering shows the default picture, while pressing still shows the
        // pressed one.
        QTest::newRow("default and pressed") << false << true << kRed << kBlue << "Normal"
                                             << "Pressed";
        QTest::newRow("all three") << true << true << kGreen << kBlue << "Hot"
                                   << "Pressed";
    }
    void StatesFallBackToTheStatesBefore() {
        QFETCH(bool, hot);
        QFETCH(bool, press);
        TPNGButton button;
        button.SetPictureDefault(SolidPicture({20, 10}, kRed));
        button.SetCaptionDefault("Normal");
        if (hot) {
            button.SetPictureHot(SolidPicture({20, 10}, kGreen));
            button.SetCaptionHot("Hot");
        }
        if (press) {
            button.SetPicturePress(SolidPicture({20, 10}, kBlue));
            button.SetCaptionPress("Pressed");
        }
        // Before any event, the button is Normal and shows its default picture and caption.
        QCOMPARE(button.State(), TButtonState::Normal);
        QCOMPARE(PictureColor(button), kRed);
        QCOMPARE(button.CurrentCaption(), QString("Normal"));

        Enter(&button);
        QCOMPARE(button.State(), TButtonState::Hot);
        QTEST(PictureColor(button), "hotPicture");
        QTEST(button.CurrentCaption(), "hotCaption");

        // (5, 5) lies inside the 20x10 picture-sized button.
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(button.State(), TButtonState::Pressed);
        QTEST(PictureColor(button), "pressPicture");
        QTEST(button.CurrentCaption(), "pressCaption");

        // Release inside the button returns to Hot, not Normal, because the pointer has not left.
        // Only the leave event brings Normal back.
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(button.State(), TButtonState::Hot);
        Leave(&button);
        QCOMPARE(button.State(), TButtonState::Normal);
        QCOMPARE(PictureColor(button), kRed);
    }

    void ClickNeedsTheReleaseOverTheButton() {
        TPNGButton button;
        int clicks = 0;
        // Counts clicks through the button's callback.
        button.OnClick = [&] { ++clicks; };
        // A press and release at the same point inside counts as one click.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(clicks, 1);
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
        // (200, 200) lies outside the button's default 75x25 size, so a release there does not
        // count as a click.
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 200));
        QCOMPARE(clicks, 1);
    }

    void AnErrorInTheClickIsReportedAndTheButtonKeepsWorking() {
        QStringList reported;
        // Installs a handler that collects messages and keeps the one it replaced.
        const auto previous =
            SetUserActionErrorHandler([&](const std::exception& error) { reported << error.what(); });
        TPNGButton button;
        int clicks = 0;
        // Only the first click throws. The second click shows whether the button still responds
        // after an exception.
        button.OnClick = [&] {
            if (++clicks == 1)
                throw std::runtime_error("Cannot open file \"x.png\".");
        };
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
        // Restored before the comparisons, because a failing `QCOMPARE` returns early and would
        // otherwise leave the test handler installed.
        SetUserActionErrorHandler(previous);
        QCOMPARE(reported, QStringList{"Cannot open file \"x.png\"."});
        QCOMPARE(clicks, 2);
        // Ending in Hot shows the thrown exception did not leave the button stuck in the pressed
        // state.
        QCOMPARE(button.State(), TButtonState::Hot);
    }

    void EnterAndLeaveEventsBracketTheHotState() {
        TPNGButton button;
        QList<TButtonState> seen;
        // Each callback records the state at the moment it runs, which shows whether it runs
        // before or after the state change.
        button.OnMouseEnter = [&] { seen << button.State(); };
        button.OnMouseLeave = [&] { seen << button.State(); };
        Enter(&button);
        Leave(&button);
        // Enter reports after the state changed, leave before.
        QCOMPARE(seen, (QList<TButtonState>{TButtonState::Hot, TButtonState::Hot}));
    }

    void AutoSizeFollowsTheDefaultPictureOnly() {
        TPNGButton button;
        // 75x25 is the size of a button before any default picture sets it.
        QCOMPARE(button.size(), QSize(75, 25));
        button.SetPictureDefault(SolidPicture({40, 30}, kRed));
        QCOMPARE(button.size(), QSize(40, 30));
        // A larger hot picture does not resize the button. Only the default picture drives auto
        // size.
        button.SetPictureHot(SolidPicture({50, 50}, kRed));
        QCOMPARE(button.size(), QSize(40, 30));

        TPNGButton fixed;
        // With auto size off, setting the default picture keeps the 75x25 size.
        fixed.SetAutoSize(false);
        fixed.SetPictureDefault(SolidPicture({40, 30}, kRed));
        QCOMPARE(fixed.size(), QSize(75, 25));
    }

    void LoadingAPictureFileBypassesAutoSizeAndNamesAMissingFile() {
        QTemporaryDir folder;
        const QString file = folder.filePath("face.png");
        // Writes a real 40x30 file so `LoadPicture` reads from disk.
        QVERIFY(SolidPicture({40, 30}, kGreen).save(file));
        TPNGButton button;
        button.LoadPicture(TButtonState::Normal, file);
        // Loading from a file keeps 75x25 even though auto size is on and the picture is 40x30.
        QCOMPARE(button.size(), QSize(75, 25));
        QCOMPARE(PictureColor(button), kGreen);

        const QString missing = folder.filePath("missing.png");
        try {
            // A missing file must raise an exception whose message contains the full path.
            // Reaching `QFAIL` means no exception was raised.
            button.LoadPicture(TButtonState::Pressed, missing);
            QFAIL("a missing picture must raise an error");
        } catch (const std::exception& error) {
            QVERIFY(QString(error.what()).contains(missing));
        }
    }

    // A small red picture in a white button lands where its alignment says.
    void PictureAlignment_data() {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QPoint>("at");
        // In a 60x40 button, a 10x10 picture lands at x = 0, 25 or 50, from 0, (60 - 10) / 2 and
        // 60 - 10, and at y = 0, 15 or 30. The alignment value steps through y first and x every
        // third value, so value 4 is the centre (25, 15).
        const QPoint expected[] = {{0, 0},   {0, 15}, {0, 30},  {25, 0}, {25, 15},
                                   {25, 30}, {50, 0}, {50, 15}, {50, 30}};
        for (int i = 0; i < 9; ++i)
            QTest::addRow("%d", i) << i << expected[i];
    }
    void PictureAlignment() {
        QFETCH(int, alignment);
        QFETCH(QPoint, at);
        QWidget host;
        SetBackgroundColor(&host, Qt::white);
        host.resize(60, 40);
        TPNGButton button(&host);
        // Auto size is off so the 10x10 default picture does not shrink the button to its own
        // size.
        button.SetAutoSize(false);
        button.setGeometry(0, 0, 60, 40);
        button.SetPictureAlignment(static_cast<TObjectAlignment>(alignment));
        button.SetPictureDefault(SolidPicture({10, 10}, kRed));
        const QImage shown = Shown(&host);
        QCOMPARE(shown.pixelColor(at), kRed);
        // The opposite corner of the 10x10 square must also be red, so the picture is neither
        // clipped nor shifted.
        QCOMPARE(shown.pixelColor(at + QPoint(9, 9)), kRed);
        // A corner away from the picture must stay white. The top-left is used unless the picture
        // itself sits there.
        QCOMPARE(shown.pixelColor(at == QPoint(0, 0) ? QPoint(59, 39) : QPoint(0, 0)), QColor(Qt::white));
    }

    void StretchCoversTheWholeButton() {
        TPNGButton button;
        button.SetAutoSize(false);
        button.resize(60, 40);
        // With stretch on, a 10x10 picture must cover the whole 60x40 button, down to its last
        // pixel at (59, 39).
        button.SetStretch(true);
        button.SetPictureDefault(SolidPicture({10, 10}, kBlue));
        const QImage shown = Shown(&button);
        QCOMPARE(shown.pixelColor(0, 0), kBlue);
        QCOMPARE(shown.pixelColor(59, 39), kBlue);
    }

    void TransparentPartsShowTheParentOnlyWhileTransparent() {
        QWidget host;
        SetBackgroundColor(&host, Qt::white);
        host.resize(20, 20);
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter(&image).fillRect(5, 5, 10, 10, kRed);
        TPNGButton button(&host);
        // A green background is set but not auto-filled by the widget itself. It can therefore
        // only appear through the button's own transparency handling.
        SetBackgroundColor(&button, kGreen);
        button.setAutoFillBackground(false);
        button.SetPictureDefault(QPixmap::fromImage(image));
        // While transparent, the default, the clear border of the picture shows the white host.
        QCOMPARE(Shown(&host).pixelColor(0, 0), QColor(Qt::white));
        QCOMPARE(Shown(&host).pixelColor(10, 10), kRed);
        // Turning transparency off paints the button's green background under the clear parts. The
        // opaque red square is unchanged.
        button.SetTransparent(false);
        QCOMPARE(Shown(&host).pixelColor(0, 0), kGreen);
        QCOMPARE(Shown(&host).pixelColor(10, 10), kRed);
    }

    void ADisabledButtonDrawsItsCaptionInSilver() {
        QWidget host;
        SetBackgroundColor(&host, Qt::white);
        host.resize(200, 60);
        TPNGButton button(&host);
        button.SetAutoSize(false);
        button.setGeometry(0, 0, 200, 60);
        button.SetCaption("WWW");
        // A large bold black "WWW" gives many glyph pixels to find.
        button.SetFont({ArialFont(40, true), Qt::black});
        QVERIFY(HasColor(Shown(&host), Qt::black));
        button.setEnabled(false);
        const QImage disabled = Shown(&host);
        // The disabled caption uses exactly RGB (192, 192, 192), and no pure black remains
        // anywhere.
        QVERIFY(HasColor(disabled, QColor(0xC0, 0xC0, 0xC0)));
        QVERIFY(!HasColor(disabled, Qt::black));
    }

    void AButtonWithoutPicturesShowsItsCaption() {
        QWidget host;
        SetBackgroundColor(&host, Qt::white);
        host.resize(200, 60);
        TPNGButton button(&host);
        button.SetAutoSize(false);
        button.setGeometry(0, 0, 200, 60);
        // With no caption and no pictures, the button adds nothing black to the white host.
        QVERIFY(!HasColor(Shown(&host), Qt::black));
        button.SetCaptionDefault("Login");
        button.SetFontDefault({ArialFont(30, true), Qt::black});
        QVERIFY(HasColor(Shown(&host), Qt::black));
    }
};

QTEST_MAIN(PNGButtonTest)
#include "PNGButtonTest.moc"
