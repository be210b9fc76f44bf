// Timers on the virtual clock: interval ticks, restart on change, Tag kept, ticks during a modal box,
// busy waits inside a tick, and errors of a tick going to the boundary.
#include <gtest/gtest.h>

#include "platform/exec/handler_boundary.h"
#include "platform/exec/tick_clock.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/scripted_dialogs.h"
#include "platform/forms/timer.h"
#include "platform/forms/virtual_timer_service.h"

namespace sorvin::forms {
namespace {

struct TimerFixture : ::testing::Test {
  VirtualTickClock clock{1000};
  VirtualTimerService service{clock};
  ScriptedDialogs scripted;
  std::vector<std::string> errors;
  TimerFixture() {
    install_tick_clock(&clock);
    install_timer_service(&service);
    install_dialogs(&scripted);
    set_error_sink([this](const std::string& text) { errors.push_back(text); });
  }
  ~TimerFixture() override {
    set_error_sink({});
    install_dialogs(nullptr);
    install_timer_service(nullptr);
    install_tick_clock(nullptr);
  }
};

TEST_F(TimerFixture, TicksEveryIntervalOnlyWhileEnabled) {
  Timer timer("TimerMess", 500);
  std::vector<std::uint32_t> ticks;
  timer.OnTimer = [&](Timer&) { ticks.push_back(clock.GetTickCount()); };
  service.advance(2000);
  EXPECT_TRUE(ticks.empty());
  timer.SetEnabled(true);
  service.advance(1200);
  EXPECT_EQ(ticks, (std::vector<std::uint32_t>{3500, 4000}));
  timer.SetInterval(100);  // restarts the count at 4200
  service.advance(250);
  EXPECT_EQ(ticks.back(), 4400u);
  timer.SetEnabled(false);
  service.advance(1000);
  EXPECT_EQ(ticks.size(), 4u);
  timer.SetTag(2);
  timer.SetEnabled(true);
  EXPECT_EQ(timer.Tag(), 2);
}

// A tick brought forward restarts the count: the next one comes a whole interval after it. A disabled
// timer does not tick.
TEST_F(TimerFixture, ATickNowRestartsTheCount) {
  Timer timer("TimerMess", 500);
  std::vector<std::uint32_t> ticks;
  timer.OnTimer = [&](Timer&) { ticks.push_back(clock.GetTickCount()); };
  timer.fire_now();
  EXPECT_TRUE(ticks.empty());
  timer.SetEnabled(true);
  service.advance(300);
  timer.fire_now();
  service.advance(700);
  EXPECT_EQ(ticks, (std::vector<std::uint32_t>{1300, 1800}));
}

TEST_F(TimerFixture, TimersKeepTickingWhileAModalBoxIsOpenAndAfterErrors) {
  Timer mess("TimerMess", 500, true);
  Timer prop("TimerProp", 100, true);
  int prop_ticks = 0;
  int mess_ticks = 0;
  prop.OnTimer = [&](Timer& sender) {
    ++prop_ticks;
    sender.SetTag(sender.Tag() + 1);
    if (prop_ticks == 1) throw std::runtime_error("tick failed");
  };
  mess.OnTimer = [&](Timer&) {
    ++mess_ticks;
    if (mess_ticks == 1) {
      scripted.answer(ModalResult::OK, [&] { service.advance(300); });
      MessageDlg("Please select audio properties for the program.", MsgDlgType::Information, mbOK);
    }
  };
  service.advance(500);
  EXPECT_EQ(mess_ticks, 1);
  EXPECT_EQ(prop_ticks, 8);  // 5 before the box, 3 while it was open
  EXPECT_EQ(prop.Tag(), 8);
  EXPECT_EQ(errors, (std::vector<std::string>{"tick failed"}));
}

TEST_F(TimerFixture, ABusyTickIsFollowedByOneTickAtOnce) {
  Timer timer("TimerAKar", 10, true);
  std::vector<std::uint32_t> ticks;
  timer.OnTimer = [&](Timer&) {
    ticks.push_back(clock.GetTickCount());
    if (ticks.size() == 1) tick_clock().WaitTicks(50);  // 51 ms pass inside the tick
  };
  service.advance(80);
  EXPECT_EQ(ticks, (std::vector<std::uint32_t>{1010, 1061, 1071}));
  EXPECT_EQ(clock.GetTickCount(), 1080u);
}

TEST_F(TimerFixture, ATimerStoppedOrDestroyedInsideItsTickIsForgotten) {
  auto timer = std::make_unique<Timer>("TimerClose", 500, true);
  int ticks = 0;
  timer->OnTimer = [&](Timer& sender) {
    ++ticks;
    sender.SetEnabled(false);
  };
  service.advance(2000);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(service.scheduled(*timer));
  timer->SetEnabled(true);
  timer.reset();
  service.advance(2000);
  EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace sorvin::forms
