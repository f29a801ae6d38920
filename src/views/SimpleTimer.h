#pragma once
// A timer that calls back on the main thread: an interval in milliseconds (1000 at first), an
// enabled flag (off at first) and an optional stop after the first tick.

#include <QTimer>

#include <functional>

class TSimpleTimer {
public:
    TSimpleTimer();
    TSimpleTimer(const TSimpleTimer&) = delete;
    TSimpleTimer& operator=(const TSimpleTimer&) = delete;

    // Starts (or restarts) ticking; false when the interval is 0.
    bool Start();
    // Stops ticking; clears the enabled flag only when disable is true.
    bool Stop(bool disable);

    int Interval() const { return interval_; }
    // While enabled, restarts with the new interval, or stops ticking when it is 0.
    void SetInterval(int interval);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool StopAfterFirstTick() const { return stopAfterFirstTick_; }
    void SetStopAfterFirstTick(bool stop) { stopAfterFirstTick_ = stop; }
    // Clearing the callback stops a running timer.
    void SetOnTimer(std::function<void()> onTimer);
    bool Active() const { return timer_.isActive(); }

    // A number the owner may use (the group list slide keeps its direction here).
    int Tag = 0;

private:
    void Tick();

    QTimer timer_;
    int interval_ = 1000;
    bool enabled_ = false;
    bool stopAfterFirstTick_ = false;
    std::function<void()> onTimer_;
};
