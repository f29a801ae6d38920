/*
 * Qt Test cases for TSimpleTimer, which keeps an Enabled flag separate from whether it is actually
 * running (Active). A zero interval or a missing callback keeps it from running. Changing the
 * interval while enabled restarts or stops it, and Stop(false) halts it while leaving Enabled set.
 * Ticks are awaited with QTRY, which spins the event loop that delivers them.
 */
#include "views/SimpleTimer.h"

#include <QtTest>

class SimpleTimerTest : public QObject {
    Q_OBJECT

private slots:
    void IntervalZeroDoesNotStart() {
        TSimpleTimer timer;
        timer.SetInterval(0);
        timer.SetOnTimer([] {});
        // With interval 0, Start fails and even SetEnabled(true) does not stick.
        QVERIFY(!timer.Start());
        QVERIFY(!timer.Active());
        timer.SetEnabled(true);
        QVERIFY(!timer.Enabled());
        QVERIFY(!timer.Active());
    }

    void TicksArriveWhileEnabled() {
        TSimpleTimer timer;
        int ticks = 0;
        timer.SetInterval(5);
        timer.SetOnTimer([&] { ++ticks; });
        QCOMPARE(timer.Interval(), 5);
        QVERIFY(!timer.Enabled()); // off until started
        timer.SetEnabled(true);
        QVERIFY(timer.Enabled());
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 5000);
        timer.SetEnabled(false);
        QVERIFY(!timer.Active());
    }

    void StopAfterFirstTickDisablesBeforeTheCallback() {
        TSimpleTimer timer;
        int ticks = 0;
        bool enabledDuringTick = true;
        timer.SetInterval(5);
        timer.SetStopAfterFirstTick(true);
        timer.SetOnTimer([&] {
            ++ticks;
            // Records Enabled from inside the callback to show that stop-after-first-tick has
            // already cleared it.
            enabledDuringTick = timer.Enabled();
        });
        QVERIFY(timer.Start());
        QTRY_COMPARE_WITH_TIMEOUT(ticks, 1, 5000);
        QVERIFY(!enabledDuringTick);
        QVERIFY(!timer.Active());
    }

    void StopKeepsTheEnabledFlagUnlessAskedToDisable() {
        TSimpleTimer timer;
        timer.SetInterval(1000);
        timer.SetOnTimer([] {});
        QVERIFY(timer.Start());
        // Stop(false) halts ticking but leaves Enabled set, so a later change can restart the
        // timer.
        QVERIFY(timer.Stop(false));
        QVERIFY(timer.Enabled());
        QVERIFY(!timer.Active());
        timer.Stop(true);
        QVERIFY(!timer.Enabled());
    }

    void ChangesWhileEnabled() {
        TSimpleTimer timer;
        int ticks = 0;
        timer.SetOnTimer([&] { ++ticks; });
        timer.SetEnabled(true);
        timer.SetInterval(5); // restarts with the new interval
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 1, 5000);
        // Interval 0 stops the timer; a non-zero interval restarts it because Enabled stayed set.
        timer.SetInterval(0);
        QVERIFY(!timer.Active());
        timer.SetInterval(5);
        QVERIFY(timer.Active());
        timer.SetOnTimer(nullptr); // clearing the callback stops it
        QVERIFY(!timer.Active());
    }
};

QTEST_MAIN(SimpleTimerTest)
#include "SimpleTimerTest.moc"
