// The main() of the view tests: a QApplication on the offscreen platform (set here, so the tests need no
// display whatever the environment says), the view's theme, then GoogleTest.
#include "ui/qt/theme.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The offscreen platform warns about window hints it cannot honour; those say nothing about the view.
void filter_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("This plugin does not support"))) return;
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  qInstallMessageHandler(filter_messages);
  QApplication application(argc, argv);
  sorvin::ui::apply_theme(application);
  sorvin::ui::apply_style_sheet(application);
  return RUN_ALL_TESTS();
}
