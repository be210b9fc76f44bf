// The program: the Qt application with the view's services installed for the window model (main-thread
// executor, timers, dialogs, shell, error boxes), the four windows of the program entry, and the event
// loop, which ends when the main window's form closes.
#include "app/app_environment.h"
#include "app/cd_track_source.h"
#include "app/form1_player.h"
#include "app/other_forms.h"
#include "app/program.h"
#include "app/system_devices.h"
#include "burner/engine/disc_burner.h"
#include "platform/midi/midi_library.h"
#include "platform/exec/handler_boundary.h"
#include "platform/exec/main_executor.h"
#include "platform/exec/termination_signals.h"
#include "platform/forms/cd_tracks.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/shell.h"
#include "platform/forms/timer.h"
#include "platform/fs/known_folders.h"
#include "ui/qt/font_warmup.h"
#include "ui/qt/glyphs.h"
#include "ui/qt/qt_dialogs.h"
#include "ui/qt/qt_main_executor.h"
#include "ui/qt/qt_shell.h"
#include "ui/qt/qt_timer_service.h"
#include "ui/qt/qt_view.h"
#include "ui/qt/theme.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Shows a handler's error text in a message box; from another thread the box is posted to the GUI thread.
void show_error(sorvin::ui::QtView& view, const std::string& text) {
  auto show = [&view, text] {
    sorvin::ui::run_message_box(view.dialog_parent(), "Sorvin", text, sorvin::forms::MsgDlgType::Error,
                                sorvin::forms::mbOK);
  };
  if (QThread::currentThread() == qApp->thread()) {
    show();
  } else {
    QMetaObject::invokeMethod(qApp, show, Qt::QueuedConnection);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // SIGTERM and SIGINT (a logout, `kill`, Ctrl+C) close the window as Quit does (one that comes while the
  // program starts is acted on once the window is shown); when the close is done, the process ends by the
  // signal.
  sorvin::TerminationSignals termination;
  // The font configuration loads on a thread of its own while Qt connects to the display: the window's
  // first text needs it.
  sorvin::ui::FontConfigWarmUp fonts;
  // The devices of this machine; the burner's names are the engine's, in the drive registry's order.
  sorvin::app::SystemDevices devices([] {
    sorvin::burner::TDiscBurner engine(nullptr);
    std::vector<std::string> names;
    if (engine.InitializeASPI(false, "", "")) {
      for (std::uint16_t i = 0; i < engine.DeviceCount(); ++i) {
        names.push_back(engine.GetDeviceName(static_cast<std::uint8_t>(i)));
      }
    }
    return names;
  });
  QApplication application(argc, argv);
  // The sound server lists its devices while the main window is built: listing them opens every device,
  // which loads the sound library's plugins, and Qt loads its own plugins while it sets itself up.
  devices.start_listing();
  QApplication::setApplicationName(QStringLiteral("Sorvin"));
  QApplication::setApplicationDisplayName(QStringLiteral("Sorvin"));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.sorvin.Sorvin"));  // the installed desktop entry
  // Qt's painter spreads a large shape over the global pool's workers, which otherwise stay idle for half a
  // minute after the window is drawn; the program itself gives the pool no work.
  QThreadPool::globalInstance()->setExpiryTimeout(1000);
  sorvin::ui::apply_theme(application);
  QApplication::setWindowIcon(sorvin::ui::make_glyph_icon(sorvin::ui::Glyph::Program, sorvin::ui::accent_color()));

  sorvin::ui::QtMainExecutor executor;
  sorvin::install_main_executor(&executor);
  sorvin::ui::QtTimerService timers;
  sorvin::forms::install_timer_service(&timers);
  int exit_code = 0;
  {
    sorvin::ui::QtView view;
    sorvin::ui::QtDialogs dialogs(view);
    sorvin::forms::install_dialogs(&dialogs);
    sorvin::ui::QtShell shell;
    sorvin::forms::install_shell(&shell);
    sorvin::app::RegistryCdTracks cd_tracks;
    sorvin::forms::install_cd_track_source(&cd_tracks);
    sorvin::set_error_sink([&view](const std::string& text) { show_error(view, text); });

    const auto midi = sorvin::midi::make_fluid_midi_library("", sorvin::midi::sound_font_in(sorvin::data_folder()));

    sorvin::app::AppEnvironment environment;
    for (int i = 0; i < argc; ++i) environment.command_line.emplace_back(argv[i]);
    environment.devices = &devices;
    environment.midi = midi.get();
    environment.end_process = [&termination] {
      if (const int signal = termination.received(); signal != 0) sorvin::end_by_signal(signal);
      std::_Exit(0);
    };
    {
      // The main window's widgets and their style are made before its FormCreate, which waits for the
      // device lists. The dialogs are only ever shown modally: their windows are built at their first show,
      // not before the main window can be drawn.
      sorvin::app::Program program(std::move(environment), [&](sorvin::app::TForm1Player& main_window) {
        fonts.wait();
        view.add_form(main_window);
        sorvin::ui::apply_style_sheet(application);  // after the main window is built (theme.h)
      });
      program.start();
      termination.set_handler([&program](int) {
        sorvin::main_executor().post([&program] { program.Form1Player().CloseOnSignal(); });
      });
      exit_code = view.run();
      termination.set_handler({});
    }
    sorvin::set_error_sink({});
    sorvin::forms::install_cd_track_source(nullptr);
    sorvin::forms::install_shell(nullptr);
    sorvin::forms::install_dialogs(nullptr);
  }
  sorvin::forms::install_timer_service(nullptr);
  sorvin::install_main_executor(nullptr);
  return exit_code;
}
