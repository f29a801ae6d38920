/*
 * Wraps a QTimer behind an interval and an enabled flag. The flag records whether the owner wants
 * the timer ticking, apart from whether the QTimer is running. Every timeout goes through Tick,
 * which stops the timer first when only one tick is wanted.
 */
#include "views/SimpleTimer.h"

#include "views/UserAction.h"

TSimpleTimer::TSimpleTimer() {
    // Short intervals drive animations; a coarse timer would stretch them.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

bool TSimpleTimer::Start() {
    if (interval_ == 0)
        return false;
    timer_.start(interval_);
    // The flag follows whether the start succeeded.
    enabled_ = timer_.isActive();
    return enabled_;
}

bool TSimpleTimer::Stop(bool disable) {
    timer_.stop();
    if (disable)
        enabled_ = false;
    return true;
}

void TSimpleTimer::SetInterval(int interval) {
    interval_ = interval;
    if (!enabled_)
        return;
    if (interval_ == 0)
        Stop(false);
    else
        Start();
}

void TSimpleTimer::SetEnabled(bool enabled) {
    if (enabled)
        Start();
    else
        Stop(true);
}

void TSimpleTimer::SetOnTimer(std::function<void()> onTimer) {
    onTimer_ = std::move(onTimer);
    if (!onTimer_)
        Stop(false);
}

void TSimpleTimer::Tick() {
    // Stopping before the callback lets the callback re-enable the timer without being undone.
    if (stopAfterFirstTick_)
        Stop(true);
    if (onTimer_)
        RunUserAction(onTimer_);
}
