#include "ui/qt/workarounds/qt_messages.h"

#include <QString>
#include <QtGlobal>

#include <atomic>

namespace orvandale::ui::qt {

namespace {

std::atomic<bool> shown{false};
std::atomic<QtEnded> endedHandler{nullptr};

// Qt ends the process right after these warnings (_exit on Wayland's event thread, exit on
// X11), with the status of bad input, wherever the main thread is.
bool displayGone(const QString& message) {
  return message.startsWith(QLatin1String("The Wayland connection")) ||
         message.startsWith(QLatin1String("The X11 connection broke"));
}

void dropMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // Qt aborts after a fatal message; the program ends as its handler decides instead.
  if (type == QtFatalMsg || (type == QtWarningMsg && displayGone(message))) {
    if (QtEnded ended = endedHandler.load()) ended(shown.load());
  }
}

}  // namespace

void silenceQtMessages(QtEnded ended) {
  endedHandler.store(ended);
  qInstallMessageHandler(dropMessage);
}

void windowShown() { shown.store(true); }

}  // namespace orvandale::ui::qt
