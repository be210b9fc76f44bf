#include "app/program.h"

#include "app/form1_player.h"
#include "app/other_forms.h"
#include "platform/exec/handler_boundary.h"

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

Program::Program(AppEnvironment environment) {
  form1_ = std::make_unique<TForm1Player>(std::move(environment));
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
  form3_.reset();
  form2_.reset();
  form4_.reset();
  form1_.reset();
}

void Program::start() {
  run_handler([this] { form1_->Show(); });
}

}  // namespace sorvin::app
