#include "app/Application.h"

#include <QtTest>

class StartOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void ReadsTheOptions() {
        const TStartOptions plain = ParseStartOptions({"tessarine"});
        QVERIFY(plain.ApplicationFolder.empty());
        QCOMPARE(plain.Page, -1);
        QVERIFY(!plain.ReportShown && !plain.QuitWhenShown);

        const TStartOptions all = ParseStartOptions({"tessarine", "--app-folder", "/opt/tessarine", "--page",
                                                     "3", "--report-shown", "--quit-when-shown"});
        QCOMPARE(all.ApplicationFolder, std::string("/opt/tessarine"));
        QCOMPARE(all.Page, 3);
        QVERIFY(all.ReportShown && all.QuitWhenShown);
    }

    void RefusesAMalformedCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList{"tessarine", "--frobnicate"};
        QTest::newRow("folder without value") << QStringList{"tessarine", "--app-folder"};
        QTest::newRow("page out of range") << QStringList{"tessarine", "--page", "4"};
        QTest::newRow("page not a number") << QStringList{"tessarine", "--page", "two"};
        QTest::newRow("stray argument") << QStringList{"tessarine", "extra"};
    }
    void RefusesAMalformedCommandLine() {
        QFETCH(QStringList, arguments);
        QVERIFY_THROWS_EXCEPTION(std::exception, ParseStartOptions(arguments));
    }
};

QTEST_MAIN(StartOptionsTest)
#include "StartOptionsTest.moc"
