/*
 * Qt Test cases for the start options. ParseStartOptions is checked for its defaults: an empty
 * folder, page -1 and all flags false. It is also checked for every option at once, for --group
 * implying page 0 unless --page is given, and for throwing on malformed command lines. A second
 * case runs the built program, taken from a build macro, with every display variable removed. It
 * checks that --help and --version still answer, and that other starts exit with status 1 and a
 * readable message.
 */
#include "app/Application.h"

#include <QProcess>
#include <QtTest>

class StartOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void ReadsTheOptions() {
        // The first element is the program name and is not read as an option.
        const TStartOptions plain = ParseStartOptions({"tessarine"});
        QVERIFY(plain.ApplicationFolder.empty());
        QCOMPARE(plain.Page, -1);
        QVERIFY(!plain.ReportShown && !plain.QuitWhenShown);

        const TStartOptions all = ParseStartOptions({"tessarine", "--app-folder", "/opt/tessarine", "--page",
                                                     "3", "--report-shown", "--quit-when-shown", "--sign-in",
                                                     "ann@example.com", "--share", "--help", "--version"});
        QCOMPARE(all.ApplicationFolder, std::string("/opt/tessarine"));
        QCOMPARE(all.Page, 3);
        QVERIFY(all.ReportShown && all.QuitWhenShown);
        QCOMPARE(all.SignInEmail, std::string("ann@example.com"));
        QVERIFY(all.OpenShare && all.Help && all.Version);

        // A group opens on the Vault page unless another page is asked for.
        const TStartOptions vault = ParseStartOptions(
            {"tessarine", "--sign-in", "ann@example.com", "--group", "Logins", "--credential", "Bank"});
        QCOMPARE(vault.OpenGroup, std::string("Logins"));
        QCOMPARE(vault.OpenCredential, std::string("Bank"));
        // A group with no explicit --page opens page 0, while an explicit page wins, as the next
        // check shows.
        QCOMPARE(vault.Page, 0);
        QCOMPARE(
            ParseStartOptions({"tessarine", "--sign-in", "a@b.c", "--group", "Logins", "--page", "2"}).Page,
            2);
    }

    void RefusesAMalformedCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList{"tessarine", "--frobnicate"};
        QTest::newRow("folder without value") << QStringList{"tessarine", "--app-folder"};
        // Page 3 is accepted above, while 4 is refused.
        QTest::newRow("page out of range") << QStringList{"tessarine", "--page", "4"};
        QTest::newRow("page not a number") << QStringList{"tessarine", "--page", "two"};
        QTest::newRow("stray argument") << QStringList{"tessarine", "extra"};
        QTest::newRow("credential without group")
            << QStringList{"tessarine", "--sign-in", "a@b.c", "--credential", "Bank"};
        QTest::newRow("group without sign-in") << QStringList{"tessarine", "--group", "Logins"};
    }
    void RefusesAMalformedCommandLine() {
        QFETCH(QStringList, arguments);
        // Any exception derived from std::exception satisfies the check.
        QVERIFY_THROWS_EXCEPTION(std::exception, ParseStartOptions(arguments));
    }

    // The program itself without a display: --help and --version answer, anything else ends with
    // a plain error instead of an abort.
    void StartsWithoutADisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::newRow("help") << QStringList{"--help"} << QString() << 0 << "Usage: tessarine";
        QTest::newRow("version") << QStringList{"--version"} << QString() << 0 << "Tessarine 1.8.2";
        QTest::newRow("no display named") << QStringList{} << QString() << 1 << "no display is available";
        QTest::newRow("display not there") << QStringList{} << ":917" << 1 << "cannot open the display :917";
    }
    void StartsWithoutADisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, display);
        QFETCH(int, status);
        QFETCH(QString, output);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removes the variables Qt uses to pick a display or platform; DISPLAY is put back only
        // for the row that names an unreachable one.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        if (!display.isEmpty())
            environment.insert("DISPLAY", display);
        program.setProcessEnvironment(environment);
        program.start(TESSARINE_PROGRAM_BINARY, arguments);
        QVERIFY(program.waitForFinished(30000));
        // NormalExit means the program exited by itself rather than aborting, so error paths must
        // return status 1.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), status);
        const QString printed =
            QString::fromLocal8Bit(program.readAllStandardOutput() + program.readAllStandardError());
        QVERIFY2(printed.contains(output), qPrintable(printed));
    }
};

QTEST_MAIN(StartOptionsTest)
#include "StartOptionsTest.moc"
