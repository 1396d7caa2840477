#include "vcl/Dispatch.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Testing.h"

#include <QTimer>

namespace vcl::detail {
class Ticker : public QTimer {};
} // namespace vcl::detail

namespace {
bool g_timersHeld = false;
} // namespace

void vcl::testing::HoldTimers(bool held) {
    g_timersHeld = held;
}

bool vcl::testing::FireTimer(TTimer& timer) {
    if (!timer.Enabled())
        return false;
    if (timer.OnTimer)
        Dispatch([&timer] { timer.OnTimer(&timer); });
    return true;
}

TTimer::TTimer(TComponent* owner)
    : TComponent(owner), timer_(std::make_unique<vcl::detail::Ticker>()) {
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        if (OnTimer && !g_timersHeld)
            Dispatch([this] { OnTimer(this); });
    });
    Update();
}

TTimer::~TTimer() = default;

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
    if (enabled_ && interval_ > 0)
        timer_->start(static_cast<int>(interval_));
    else
        timer_->stop();
}
