// program.h: the program entry of the window model: creates the four windows in the start order
// (main window, shut-down notice, properties dialog, About box), each running its FormCreate inside the
// handler boundary, and shows the main window (FormShow). main() in the Qt view owns a Program; it
// installs the platform services first (dialogs, timers, executor, shell, and the boundary's error sink
// that shows a message box) and then runs its event loop. Threads: main thread only.
#pragma once

#include <functional>
#include <memory>

#include "app/app_environment.h"

namespace sorvin::app {

class TForm1Player;
class TForm2Prop;
class TForm3About;
class TForm4Warning;

class Program {
 public:
  // Called with the main window after its components are made and before its FormCreate runs, as a
  // window's controls exist before its OnCreate handler: the view builds the window's widgets there, while
  // the device lists FormCreate needs are still being gathered. Empty: nothing is called.
  using MainWindowMade = std::function<void(TForm1Player&)>;

  explicit Program(AppEnvironment environment, const MainWindowMade& main_window_made = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Shows the main window: FormShow runs inside the handler boundary.
  void start();

  TForm1Player& Form1Player() { return *form1_; }
  TForm2Prop& Form2Prop() { return *form2_; }
  TForm3About& Form3About() { return *form3_; }
  TForm4Warning& Form4Warning() { return *form4_; }

 private:
  std::unique_ptr<TForm1Player> form1_;
  std::unique_ptr<TForm4Warning> form4_;
  std::unique_ptr<TForm2Prop> form2_;
  std::unique_ptr<TForm3About> form3_;
};

}  // namespace sorvin::app
