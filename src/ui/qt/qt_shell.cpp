#include "ui/qt/qt_shell.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>

namespace sorvin::ui {

bool QtShell::open(const std::string& target) {
  const QString text = QString::fromStdString(target);
  // "https://...", "mailto:..."; a one-letter scheme would be a Windows drive, not a URL.
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  const QUrl url = scheme.match(text).hasMatch() ? QUrl(text, QUrl::TolerantMode) : QUrl::fromLocalFile(text);
  return url.isValid() && QDesktopServices::openUrl(url);
}

}  // namespace sorvin::ui
