#include "ui/qt/qt_application.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include "platform/catalogue.h"
#include "ui/qt/accessibility.h"
#include "ui/qt/desktop_look.h"
#include "ui/qt/qt_views.h"
#include "ui/qt/qt_window.h"
#include "ui/qt/workarounds/fonts.h"

namespace orvandale::ui::qt {

namespace {

// The window waits most of its life with a spinner turning a dozen times a second, and each
// turn costs more in the event loop and in the copy to the screen than in drawing. Qt's own
// event dispatcher wakes less per timer than the GLib one, and for a window this small
// sending the changed pixels over the X connection is cheaper than a shared-memory image
// and the round trip that completes it. Either choice stays the user's when set already.
void preferLightTurns() {
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}

}  // namespace

QIcon programIcon(qreal pixelRatio) {
  QIcon icon;
  const auto add = [&icon](int size) {
    // The format is named and not guessed: guessing would load and ask every image-format
    // plugin Qt has, and PNG is built into Qt itself.
    QImageReader reader(QStringLiteral(":/icons/%1x%1/apps/orvandale-update-progress.png").arg(size), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  };
  for (int size : programIconSizes) add(size);
  if (pixelRatio > 1) {
    for (int size : programIconSizesTwiceOver) add(size);
  }
  return icon;
}

QtApplication::QtApplication(const char* programPath, std::function<DesktopSettings()> readSettings)
    : programPath_(programPath != nullptr ? programPath : "") {
  argv_[0] = programPath_.data();
  preferLightTurns();
  QApplication::setApplicationName(QStringLiteral("OrvandaleUpdateProgress"));
  // The desktop entry that names the program for the shell: Wayland's app id, and on X11
  // the class Qt gives the window is the application's name, the entry's StartupWMClass.
  QGuiApplication::setDesktopFileName(QStringLiteral("OrvandaleUpdateProgress"));
  prepareDesktopLook();
  fonts::startReadingConfiguration();
  application_ = std::make_unique<QApplication>(argc_, argv_);
  look_ = std::make_unique<DesktopLook>(std::move(readSettings));
  fonts::preferAFontOfTheWholeLanguage();
  // A language written from right to left mirrors the window, as its desktop does: the layouts
  // run from the right and leading alignment stands at the right.
  if (platform::rightToLeft()) QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  installAccessibility();
  const QScreen* screen = QGuiApplication::primaryScreen();
  QApplication::setWindowIcon(programIcon(screen != nullptr ? screen->devicePixelRatio() : 1));
  // Only the program's own termination ends it, never the closing of its window.
  QApplication::setQuitOnLastWindowClosed(false);
  holding_ = std::make_unique<QWidget>();
}

QtApplication::~QtApplication() {
  holding_.reset();
  look_.reset();
  application_.reset();
}

void QtApplication::setActivationPolicy(ActivationPolicy policy) {
  // An accessory takes no part in the desktop's menus: no menu bar, and no menu of its own
  // on its windows (set as they are made).
  policy_ = policy;
  QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, policy == ActivationPolicy::accessory);
}

void QtApplication::setDelegate(std::weak_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

void QtApplication::run() {
  if (!gate_.open()) return;
  QTimer::singleShot(0, application_.get(), gate_.guard([this] {
    if (auto delegate = delegate_.lock()) delegate->applicationDidFinishLaunching();
  }));
  QApplication::exec();
}

void QtApplication::activateIgnoringOtherApps() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) window->activateWindow();
  }
}

void QtApplication::terminate() {
  gate_.close();
  // The event loop still hands out what is queued before it returns, the window system's
  // first expose among it: a window that is going away is not drawn and sent again for it.
  for (QWidget* window : QApplication::topLevelWidgets()) window->setUpdatesEnabled(false);
  QCoreApplication::exit(0);
}

std::unique_ptr<Window> QtApplication::makeWindow(double width, double height, WindowStyle style) {
  return std::make_unique<QtWindow>(gate_, static_cast<int>(width), static_cast<int>(height), style,
                                    policy_ == ActivationPolicy::accessory, *look_);
}

namespace {

// A label that becomes the window's heading has each change announced.
std::shared_ptr<QtLabel> announcing(std::shared_ptr<QtLabel> label) {
  ElidingLabel* shown = label->label();
  QObject::connect(shown, &ElidingLabel::headingChanged, shown, [shown] { announceHeadingChange(*shown); });
  return label;
}

}  // namespace

std::shared_ptr<Label> QtApplication::makeLabel(std::string_view text) {
  return announcing(std::make_shared<QtLabel>(text, false, holding_.get(), *look_));
}

std::shared_ptr<Label> QtApplication::makeWrappingLabel(std::string_view text) {
  return announcing(std::make_shared<QtLabel>(text, true, holding_.get(), *look_));
}

std::shared_ptr<Spinner> QtApplication::makeSpinner() { return std::make_shared<QtSpinner>(holding_.get(), *look_); }

std::shared_ptr<Button> QtApplication::makeButton(std::string_view title) {
  return std::make_shared<QtButton>(gate_, title, holding_.get(), *look_);
}

std::shared_ptr<StackView> QtApplication::makeStackView(std::vector<std::shared_ptr<View>> views) {
  return std::make_shared<QtStackView>(std::move(views), holding_.get(), *look_);
}

std::unique_ptr<Timer> QtApplication::scheduleRepeatingTimer(std::chrono::milliseconds interval,
                                                             std::function<void()> action) {
  return std::make_unique<QtTimer>(gate_, interval, std::move(action));
}

}  // namespace orvandale::ui::qt
