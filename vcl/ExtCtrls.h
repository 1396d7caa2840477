// The picture control and the timer.
#pragma once

#include "vcl/Controls.h"

#include <memory>

namespace vcl::detail {
struct Picture;
class Ticker;
} // namespace vcl::detail

// A picture painted straight onto its form's surface: no window of its own, so lines drawn on
// the surface cross it, and showing, hiding or moving it repaints its rectangle. It starts
// hidden.
class TImage : public TControl {
public:
    explicit TImage(TForm* owner);
    ~TImage() override;
    // Loads the picture from one of the program's resources (":/empty.bmp").
    void LoadPicture(const AnsiString& resource);
    // Read as a button, a picture is pressable while it takes clicks and unavailable otherwise.
    TAccessibleRole AccessibleRole() const { return accessibleRole_; }
    void SetAccessibleRole(TAccessibleRole role) { accessibleRole_ = role; }

private:
    friend struct vcl::detail::Access;
    void BoundsChanged(const TRect& before) override;
    void VisibleChanged() override;
    void EnabledChanged() override {}
    void AccessibleNameChanged() override;
    void AccessibleDescriptionChanged() override;
    std::unique_ptr<vcl::detail::Picture> picture_;
    TAccessibleRole accessibleRole_ = TAccessibleRole::Default;
};

// Fires OnTimer every Interval milliseconds while enabled, from the event loop (modal loops
// included); its very first run comes as soon as the loop is idle.
class TTimer;
namespace vcl::detail {
int NextFiringIn(const TTimer& timer);
}

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    TNotifyEvent OnTimer;

    // Called by a handler that found nothing to do: the timer stops waking the program, and
    // Enabled() stays true, until something may have changed (a handler dispatched, a control
    // changed, a window shown or hidden); then it fires as soon as the program is idle, and
    // every interval after that.
    void Rest();
    bool Resting() const { return resting_; }

private:
    friend void WakeRestingTimers();
    friend int vcl::detail::NextFiringIn(const TTimer& timer);
    void Update();
    std::unique_ptr<vcl::detail::Ticker> timer_;
    unsigned interval_ = 1000;
    bool enabled_ = true;
    bool resting_ = false;
    bool waking_ = false; // the next firing ends a rest, or is the first
    bool fired_ = false;
};

// Ends every timer's rest: called wherever the game or a control may have changed.
void WakeRestingTimers();
