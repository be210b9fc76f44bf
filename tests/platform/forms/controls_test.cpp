// The VCL rules the program relies on: which property writes fire events, selection bookkeeping,
// speed-button groups, the handler boundary around user gestures and the change hook of the view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exec/handler_boundary.h"
#include "platform/forms/controls.h"
#include "platform/forms/user_event.h"

namespace sorvin::forms {
namespace {

// Records the boundary's messages for the length of one test; it has no lock, so it is used on one
// thread only.
struct ErrorSink {
  std::vector<std::string> errors;
  ErrorSink() {
    set_error_sink([this](const std::string& text) { errors.push_back(text); });
  }
  ~ErrorSink() { set_error_sink({}); }
};

TEST(ListControls, OutOfRangeIndexReadsMinusOneAndCodeFiresNoEvent) {
  Form form("Form");
  ListBox list("LBox", &form);
  int clicks = 0;
  list.OnClick = [&](Control&) { ++clicks; };
  list.SetItemIndex(0);
  // On an empty list, setting index 0 leaves the selection at -1.
  EXPECT_EQ(list.ItemIndex(), -1);  // empty list
  list.SetItems({"a", "b", "c"});
  for (int index : {-5, -1, 3, 99}) {
    // Each round first selects a real row, so each out-of-range write is seen clearing a
    // selection, not just leaving -1.
    list.SetItemIndex(1);
    list.SetItemIndex(index);
    EXPECT_EQ(list.ItemIndex(), -1) << index;
  }
  list.SetItemIndex(2);
  EXPECT_EQ(list.ItemIndex(), 2);
  // Setting the index from code never fires OnClick; only user_select does.
  EXPECT_EQ(clicks, 0);
  list.user_select(1);
  EXPECT_EQ(list.ItemIndex(), 1);
  EXPECT_EQ(clicks, 1);
  // Item with index 3 on a three-item list throws EListError.
  EXPECT_THROW(list.Item(3), EListError);
}

TEST(ListControls, SelectionFollowsItsRowAndDeletingItClearsIt) {
  Form form("Form");
  ListBox list("LBox", &form);
  list.SetItems({"a", "b", "c", "d"});
  list.SetItemIndex(2);
  // Traced: row 2 ("c") is selected. An insert at 0 moves it to 3 and deleting row 0 brings it
  // back to 2. Deleting row 3, after it, leaves it at 2, and deleting the selected row itself
  // clears it to -1.
  list.Insert(0, "z");
  EXPECT_EQ(list.ItemIndex(), 3);
  list.Delete(0);
  EXPECT_EQ(list.ItemIndex(), 2);
  list.Delete(3);
  EXPECT_EQ(list.ItemIndex(), 2);
  list.Delete(2);
  EXPECT_EQ(list.ItemIndex(), -1);
  list.SetItemIndex(0);
  list.Clear();
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.Count(), 0);
}

TEST(ListControls, ComboChangeFiresOnlyForTheUser) {
  Form form("Form");
  ComboBox combo("CBox", &form);
  combo.SetItems({"64", "128"});
  int changes = 0;
  combo.OnChange = [&](Control&) { ++changes; };
  // A selection set from code updates Text but fires no OnChange.
  combo.SetItemIndex(1);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(combo.Text(), "128");
  combo.user_select(0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(combo.Text(), "64");
  combo.SetEnabled(false);
  // A disabled combo ignores the user's pick, so neither the index nor the change count moves.
  combo.user_select(1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(combo.ItemIndex(), 0);
}

TEST(TrackBar, PositionChangeFiresOnlyWhenTheValueMoves) {
  Form form("Form");
  // The range is 0 to 40 with the position starting at 30.
  TrackBar bar("Bar", &form, Orientation::Vertical, 0, 40, 30);
  std::vector<int> seen;
  bar.OnChange = [&](Control&) { seen.push_back(bar.Position()); };
  // Setting 30 again fires nothing, and the same holds for the repeated 12 and 0 below.
  // Out-of-range values are clamped first and then fire as a change; narrowing the range moves the
  // position into it and fires too.
  bar.SetPosition(30);
  bar.SetPosition(12);
  bar.SetPosition(12);
  bar.SetPosition(100);  // clamped to 40
  bar.SetPosition(-3);   // clamped to 0
  bar.SetPosition(0);
  bar.SetRange(5, 10);  // moves the position to 5
  EXPECT_EQ(seen, (std::vector<int>{12, 40, 0, 5}));
  bar.user_set_position(7);
  EXPECT_EQ(seen.back(), 7);
}

TEST(Memo, SelectionCountsTwoPerLineBreakAndMapsToOnePerBreak) {
  Form form("Form");
  Memo memo("Memo", &form);
  memo.SetLines({"ab", "\xC3\xA9t\xC3\xA9", "", "x\xF0\x9F\x8E\xB5"});  // "ab", "été", "", "x" + a note
  // Lengths count a line break as 2 and the note as 2 units, as a surrogate pair: 2 + 2 + 3 + 2 +
  // 0 + 2 + 3 = 14.
  EXPECT_EQ(memo.TextLength(), 2 + 2 + 3 + 2 + 0 + 2 + 3);
  struct Case {
    int memo_position;
    int plain_position;
  };
  // Memo text: a b CR LF é t é CR LF CR LF x <pair>; plain text: a b LF é t é LF LF x <pair>.
  const Case cases[] = {{0, 0}, {2, 2}, {3, 3}, {4, 3}, {7, 6}, {8, 7}, {9, 7}, {10, 8}, {11, 8},
                        {12, 9}, {14, 11}, {99, 11}, {-3, 0}};
  // The plain position counts one per break. Memo position 3, between CR and LF, maps to 3, the
  // same as 4, the first character after the break. Positions past the end clamp to 11 and
  // negative ones to 0.
  for (const Case& c : cases) EXPECT_EQ(memo.PlainTextPosition(c.memo_position), c.plain_position) << c.memo_position;

  int changes = 0;
  // Counts only Selection notifications.
  const Subscription subscription = memo.subscribe([&](Control&, Change what) { changes += what == Change::Selection; });
  memo.SetSelStart(4);
  memo.SetSelLength(5);
  EXPECT_EQ(memo.SelStart(), 4);
  EXPECT_EQ(memo.SelLength(), 5);
  // Each of the five calls here notifies once, giving 5. A new start collapses the length, a
  // length of 50 from 12 is cut to 14 - 12 = 2, and a start of 200 is cut to the end, 14.
  memo.SetSelStart(12);  // a new start empties the selection there
  EXPECT_EQ(memo.SelLength(), 0);
  memo.SetSelLength(50);  // kept within the text
  EXPECT_EQ(memo.SelLength(), 2);
  memo.SetSelStart(200);
  EXPECT_EQ(memo.SelStart(), 14);
  EXPECT_EQ(changes, 5);
  // Replacing the lines resets both start and length to 0.
  memo.SetLines({"new"});
  EXPECT_EQ(memo.SelStart(), 0);
  EXPECT_EQ(memo.SelLength(), 0);
}

TEST(SpeedButton, ClickRunsTheHandlerWithoutToggling) {
  Form form("Form");
  Panel panel("Panel9", &form);
  SpeedButton play("SpBtnPlay", &panel);
  play.SetGroupIndex(1);
  play.SetAllowAllUp(true);
  int clicks = 0;
  play.OnClick = [&](Control&) { ++clicks; };
  // Click() from code runs the handler without toggling. Each user_click toggles, because
  // AllowAllUp lets the group go all up; clicks ends at 3.
  play.Click();
  EXPECT_FALSE(play.Down());
  EXPECT_EQ(clicks, 1);
  play.user_click();
  EXPECT_TRUE(play.Down());
  play.user_click();
  EXPECT_FALSE(play.Down());
  EXPECT_EQ(clicks, 3);
  play.SetDown(true);  // no event
  EXPECT_EQ(clicks, 3);
}

TEST(SpeedButton, GroupRules) {
  Form form("Form");
  Panel panel("Panel", &form);
  SpeedButton a("A", &panel), b("B", &panel), loose("Loose", &panel);
  Panel other_panel("Other", &form);
  SpeedButton c("C", &other_panel);
  for (SpeedButton* button : {&a, &b, &c}) {
    button->SetGroupIndex(5);
  }
  loose.SetDown(true);
  // Group index 0 is no group, so a button there cannot stay down.
  EXPECT_FALSE(loose.Down());  // group 0 never stays down
  a.SetDown(true);
  // Groups are per parent: c shares index 5 but sits on another panel, so it does not release a or
  // b.
  c.SetDown(true);  // another parent: another group
  b.SetDown(true);
  EXPECT_FALSE(a.Down());
  EXPECT_TRUE(b.Down());
  EXPECT_TRUE(c.Down());
  // Without AllowAllUp, the only down button of a group cannot be raised, neither from code nor by
  // the user.
  b.SetDown(false);  // no all-up: stays down
  EXPECT_TRUE(b.Down());
  b.user_click();  // a down button of such a group stays down when clicked
  EXPECT_TRUE(b.Down());
  b.SetEnabled(false);
  int clicks = 0;
  b.OnClick = [&](Control&) { ++clicks; };
  // A disabled button ignores the user's click and runs no handler.
  b.user_click();
  EXPECT_EQ(clicks, 0);
}

TEST(CheckBoxAndMenu, CheckedFromCodeClicksAndMenuCheckDoesNot) {
  Form form("Form");
  CheckBox box("chkSavePath", &form, "SavePath");
  int clicks = 0;
  box.OnClick = [&](Control&) { ++clicks; };
  // SetChecked fires OnClick only when the value changes, so the second call adds nothing.
  // MenuItem::SetChecked fires nothing at all.
  box.SetChecked(true);
  box.SetChecked(true);
  EXPECT_EQ(clicks, 1);
  MainMenu menu("MainMenu", &form);
  MenuItem item("MenuRepeatPlay", &menu, "RepeatPlay");
  item.OnClick = [&](Control&) { ++clicks; };
  item.SetChecked(true);
  EXPECT_EQ(clicks, 1);
}

TEST(HandlerBoundary, UserGesturesReportErrorsAndStaySilentOnAbort) {
  ErrorSink sink;
  Form form("Form");
  SpeedButton button("SpBtn", &form);
  button.OnClick = [](Control&) { throw std::runtime_error("Invalid playlist file."); };
  button.user_click();
  button.OnClick = [](Control&) { Abort(); };
  // Abort inside a handler ends it silently; only the runtime_error text reaches the sink.
  button.user_click();
  EXPECT_EQ(sink.errors, (std::vector<std::string>{"Invalid playlist file."}));
}

TEST(HandlerBoundary, TheAfterEventHookRunsAfterEveryGestureEvenAFailedOne) {
  ErrorSink sink;
  int after = 0;
  set_after_event_hook([&] { ++after; });
  Form form("Form");
  SpeedButton button("SpBtn", &form);
  button.OnClick = [](Control&) { throw std::runtime_error("failed"); };
  button.user_click();
  ListBox list("LBox", &form);
  // user_select(0) on an empty list adds no error, yet the hook still runs after it. So after ends
  // at 2, while the last click, after the hook is cleared, adds an error but no hook call.
  list.user_select(0);
  set_after_event_hook({});
  button.user_click();
  EXPECT_EQ(after, 2);
  EXPECT_EQ(sink.errors.size(), 2u);
}

TEST(ChangeHook, ListenersSeeChangesUntilTheirSubscriptionEnds) {
  Form form("Form");
  ListBox list("LBox", &form);
  std::vector<Change> seen;
  Subscription second;
  auto first = list.subscribe([&](Control& control, Change what) {
    EXPECT_EQ(&control, &list);
    seen.push_back(what);
    // Resetting another subscription while notifications are being sent must not crash. Since the
    // order of listeners is not fixed, the second one runs at most once.
    second.reset();  // unsubscribing another listener while notifying is safe
  });
  int second_calls = 0;
  second = list.subscribe([&](Control&, Change) { ++second_calls; });
  list.Add("a");
  list.SetItemIndex(0);
  // A write that changes nothing sends no notification.
  list.SetItemIndex(0);  // no change, no notification
  list.SetVisible(false);
  EXPECT_EQ(seen, (std::vector<Change>{Change::Items, Change::ItemIndex, Change::Visible}));
  EXPECT_LE(second_calls, 1);
  first.reset();
  list.Add("b");
  EXPECT_EQ(seen.size(), 3u);
  // The list is registered as the form's only child.
  EXPECT_EQ(form.Children().size(), 1u);
  EXPECT_EQ(list.OwnerForm(), &form);
}

TEST(ChangeHook, SubscriptionOutlivingItsControlIsHarmless) {
  Subscription subscription;
  {
    Form form("Form");
    subscription = form.subscribe([](Control&, Change) {});
  }
  // Ending a subscription after its control is gone must be harmless.
  subscription.reset();
}

}  // namespace
}  // namespace sorvin::forms
