/*
 * Qt Test cases check a line edit that shows a silver placeholder while it is empty and unfocused,
 * clears it on focus, and masks typed text only in password mode. Each case builds a Host window
 * holding the edit and a second line edit, so focus can be moved away and back. Focus changes
 * arrive through the window system, so cases first wait for the window to be active and then poll
 * with QTRY. Checks compare three things: the displayed text, the palette Text colour, and
 * TextString, which holds only what was entered and never the placeholder.
 */
#include "UiTestSupport.h"

#include "views/Graphics.h"
#include "views/PlaceholderEdit.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// The colour the test expects in the palette's Text role while the placeholder shows; typed text
// is expected in black.
const QColor kSilver(0xC0, 0xC0, 0xC0);
}

class PlaceholderEditTest : public QObject {
    Q_OBJECT

    // A window with the edit under test and a second box to move the focus to.
    struct Host {
        QWidget window;
        TPlaceholderEdit* edit;
        QLineEdit* other;
        Host(const QString& placeholder, bool password) {
            auto* layout = CreateChild<QVBoxLayout>(&window);
            edit = CreateChild<TPlaceholderEdit>(&window);
            other = CreateChild<QLineEdit>(&window);
            layout->addWidget(edit);
            layout->addWidget(other);
            edit->SetIsPasswordEdit(password);
            edit->SetPlaceholder(placeholder);
            // Focus goes to the other box before the window is shown, so the edit under test
            // starts unfocused with its placeholder in place.
            other->setFocus();
            window.show();
            window.activateWindow();
        }
    };

    // Only the palette's Text role is checked, so a colour set some other way would not satisfy
    // the comparisons.
    static QColor TextColor(const QLineEdit* edit) { return edit->palette().color(QPalette::Text); }

private slots:
    // Runs the fresh-edit check once plain and once in password mode, to show that the placeholder
    // itself is never masked.
    void FreshEditShowsThePlaceholderInSilver_data() {
        QTest::addColumn<bool>("password");
        QTest::newRow("plain") << false;
        QTest::newRow("password") << true;
    }
    void FreshEditShowsThePlaceholderInSilver() {
        QFETCH(bool, password);
        Host host("Master Password", password);
        QCOMPARE(host.edit->displayText(), QString("Master Password")); // readable, never masked
        QCOMPARE(TextColor(host.edit), kSilver);
        // The placeholder is displayed but not reported as content.
        QVERIFY(host.edit->TextString().isEmpty());
        QVERIFY(host.edit->ShowingPlaceholder());
    }

    void FocusEmptiesTheBoxAndLeavingItEmptyBringsThePlaceholderBack() {
        Host host("Email", false);
        // setFocus only takes effect in an active window, so wait for activation before moving the
        // focus.
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        host.edit->setFocus();
        QTRY_VERIFY(host.edit->hasFocus());
        // On focus the placeholder is removed entirely, leaving an empty black box to type into.
        QCOMPARE(host.edit->text(), QString());
        QCOMPARE(TextColor(host.edit), QColor(Qt::black));

        host.other->setFocus();
        QTRY_VERIFY(!host.edit->hasFocus());
        // Leaving the box empty puts the placeholder back into text(), while TextString still
        // reports nothing.
        QCOMPARE(host.edit->text(), QString("Email"));
        QCOMPARE(TextColor(host.edit), kSilver);
        QVERIFY(host.edit->TextString().isEmpty());
    }

    void TypedTextIsTheTextStringAndStaysAfterLeaving() {
        Host host("Email", false);
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        host.edit->setFocus();
        QTRY_VERIFY(host.edit->hasFocus());
        QTest::keyClicks(host.edit, "me@example.org");
        host.other->setFocus();
        QTRY_VERIFY(!host.edit->hasFocus());
        // Typed text survives the loss of focus and is not replaced by the placeholder.
        QCOMPARE(host.edit->TextString(), QString("me@example.org"));
        QCOMPARE(TextColor(host.edit), QColor(Qt::black));
    }

    void PasswordIsMaskedWithAsterisks() {
        Host host("Master Password", true);
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        host.edit->setFocus();
        QTRY_VERIFY(host.edit->hasFocus());
        QTest::keyClicks(host.edit, "s3cret");
        QCOMPARE(host.edit->TextString(), QString("s3cret"));
        // One asterisk per character: the six characters typed give six asterisks.
        QCOMPARE(host.edit->displayText(), QString("******"));
    }

    void WritingTextStringSwitchesBetweenTextAndPlaceholder() {
        Host host("Master Password", true);
        // Written while the placeholder shows: the password must not appear in clear.
        host.edit->SetTextString("s3cret");
        // No focus is needed: writing the value directly replaces the placeholder and switches on
        // the mask and the black colour.
        QCOMPARE(host.edit->TextString(), QString("s3cret"));
        QCOMPARE(host.edit->displayText(), QString("******"));
        QCOMPARE(TextColor(host.edit), QColor(Qt::black));

        // An empty value brings the placeholder back, unmasked and silver.
        host.edit->SetTextString(QString());
        QVERIFY(host.edit->TextString().isEmpty());
        QCOMPARE(host.edit->displayText(), QString("Master Password"));
        QCOMPARE(TextColor(host.edit), kSilver);
    }
};

// QTEST_MAIN provides main, and the .moc include supplies the meta-object code for the Q_OBJECT
// class defined in this .cpp.
QTEST_MAIN(PlaceholderEditTest)
#include "PlaceholderEditTest.moc"
