#include "vcl/detail/Timer.h"
#include "vcl/Dispatch.h"
#include "vcl/ExtCtrls.h"

#include <QTimer>

namespace vcl::detail {
class Ticker : public QTimer {};
} // namespace vcl::detail

#include <algorithm>
#include <vector>

bool vcl::detail::TimersHeld = false;

namespace {
std::vector<TTimer*> g_resting;
} // namespace

int vcl::detail::NextFiringIn(const TTimer& timer) {
    return timer.timer_->isActive() ? timer.timer_->remainingTime() : -1;
}

TTimer::TTimer(TComponent* owner)
    : TComponent(owner), timer_(std::make_unique<vcl::detail::Ticker>()) {
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        // The run that ends a rest comes as soon as the program is idle; the next one an
        // interval later.
        fired_ = true;
        if (waking_) {
            waking_ = false;
            timer_->start(static_cast<int>(interval_));
        }
        if (OnTimer && !vcl::detail::TimersHeld)
            Dispatch([this] { OnTimer(this); });
    });
    Update();
}

TTimer::~TTimer() {
    std::erase(g_resting, this);
}

void TTimer::Rest() {
    if (resting_ || !enabled_)
        return;
    resting_ = true;
    g_resting.push_back(this);
    timer_->stop();
}

void WakeRestingTimers() {
    if (g_resting.empty())
        return;
    const std::vector<TTimer*> waking = std::move(g_resting);
    g_resting.clear();
    for (TTimer* timer : waking) {
        timer->resting_ = false;
        // A resting timer has not fired for at least an interval: its next run is due now, the
        // ones after it an interval apart.
        if (timer->enabled_ && timer->interval_ > 0) {
            timer->waking_ = true;
            timer->timer_->start(0);
        }
    }
}

void TTimer::SetInterval(unsigned ms) {
    if (ms == interval_)
        return;
    interval_ = ms;
    Update();
}

void TTimer::SetEnabled(bool on) {
    if (on == enabled_)
        return;
    enabled_ = on;
    Update();
}

void TTimer::Update() {
    waking_ = false;
    if (resting_) {
        resting_ = false;
        std::erase(g_resting, this);
    }
    if (!enabled_ || interval_ == 0) {
        timer_->stop();
    } else if (!fired_) {
        // A timer's first run comes as soon as the program is idle, so that what it shows is
        // on the first frame of its window; the runs after it an interval apart.
        waking_ = true;
        timer_->start(0);
    } else {
        timer_->start(static_cast<int>(interval_));
    }
}
