#include "app/program.h"

#include "app/form1_player.h"
#include "app/other_forms.h"
#include "platform/exec/handler_boundary.h"
#include "platform/forms/screen.h"
#include "platform/forms/user_event.h"

namespace sorvin::app {

namespace {

template <class FormType>
void run_create(FormType& form) {
  run_handler([&form] {
    if (form.OnCreate) {
      form.OnCreate(form);
    }
  });
}

}  // namespace

Program::Program(AppEnvironment environment, const MainWindowMade& main_window_made) {
  // The main window's procedure sets the default cursor after every message it processed, so an
  // hourglass left by a command ends with the next event.
  forms::set_after_event_hook([] { forms::screen().SetCursor(forms::Cursor::Default); });
  form1_ = std::make_unique<TForm1Player>(std::move(environment));
  if (main_window_made) main_window_made(*form1_);
  run_create(*form1_);
  form4_ = std::make_unique<TForm4Warning>(*form1_);
  run_create(*form4_);
  form2_ = std::make_unique<TForm2Prop>(*form1_);
  run_create(*form2_);
  form3_ = std::make_unique<TForm3About>(*form1_);
  run_create(*form3_);
  form1_->attach_forms(form2_.get(), form3_.get(), form4_.get());
}

Program::~Program() {
  forms::set_after_event_hook({});
  form3_.reset();
  form2_.reset();
  form4_.reset();
  form1_.reset();
}

void Program::start() {
  run_handler([this] { form1_->Show(); });
}

}  // namespace sorvin::app
