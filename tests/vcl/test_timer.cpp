// The timer: it fires from the event loop while enabled, and a test can hold it and fire it one
// run at a time, its handler dispatched like any other.
#include "vcl/Dispatch.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Testing.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vcl::testing;

namespace {

class Timer : public testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<TApplication>();
        Application->Initialize();
        Application->OnErrorBox = [this](const AnsiString&, const AnsiString& text) {
            errors.push_back(text);
        };
        Application->CreateForm(form_);
        timer_ = new TTimer(form_);
        timer_->SetInterval(1);
        timer_->OnTimer = [this](TObject* sender) {
            EXPECT_EQ(sender, timer_);
            ++fired;
        };
    }
    void TearDown() override {
        HoldTimers(false);
        app_.reset();
    }

    TForm* form_ = nullptr;
    TTimer* timer_ = nullptr;
    int fired = 0;
    std::vector<std::string> errors;

private:
    std::unique_ptr<TApplication> app_;
};

} // namespace

TEST_F(Timer, FiresFromTheEventLoopOnlyWhileEnabled) {
    EXPECT_TRUE(timer_->Enabled()) << "a timer is made enabled";
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired >= 3; }, 5000));
    timer_->SetEnabled(false);
    const int before = fired;
    QTest::qWait(30);
    EXPECT_EQ(fired, before);
    timer_->SetEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired > before; }, 5000));
}

TEST_F(Timer, TheFirstRunComesAsSoonAsTheLoopIsIdleTheNextAnIntervalLater) {
    timer_->SetInterval(60000);
    EXPECT_EQ(NextFiringIn(*timer_), 0) << "due at once";
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 5000));
    EXPECT_GT(NextFiringIn(*timer_), 50000) << "the next run an interval after the first";
    timer_->SetEnabled(false);
    timer_->SetEnabled(true);
    EXPECT_GT(NextFiringIn(*timer_), 50000) << "enabled again, it waits its interval";
    QTest::qWait(20);
    EXPECT_EQ(fired, 1);
}

TEST_F(Timer, AHeldTimerFiresOnlyWhenAskedAndStaysAsItWas) {
    HoldTimers(true);
    QTest::qWait(30);
    EXPECT_EQ(fired, 0) << "held, the event loop does not fire it";
    EXPECT_TRUE(FireTimer(*timer_));
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(timer_->Enabled());
    timer_->SetEnabled(false);
    EXPECT_FALSE(FireTimer(*timer_));
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer_->Enabled());
}

TEST_F(Timer, AHandlersErrorReachesTheErrorBox) {
    HoldTimers(true);
    timer_->OnTimer = [](TObject*) { throw Exception("Нет звука"); };
    EXPECT_TRUE(FireTimer(*timer_));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Нет звука.");
}
