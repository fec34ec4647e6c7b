#include "ui/qt/qt_application.h"

#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/process_end.h"

#include "platform/catalogue.h"
#include "ui/qt/accessibility.h"
#include "ui/qt/desktop_look.h"
#include "ui/qt/qt_views.h"

namespace orvandale::ui::qt {

namespace {

std::atomic<bool> shown{false};

// Qt ends the process right after these warnings (_exit on Wayland's event thread, exit on
// X11), with the status of bad input, wherever the main thread is.
bool displayGone(const QString& message) {
  return message.startsWith(QLatin1String("The Wayland connection")) ||
         message.startsWith(QLatin1String("The X11 connection broke"));
}

void dropMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // Qt aborts after a fatal message; the program ends quietly instead.
  if (type == QtFatalMsg || (type == QtWarningMsg && displayGone(message))) {
    platform::endProcess(shown.load() ? platform::ExitStatus::displayGone : platform::ExitStatus::cannotStart);
  }
}

}  // namespace

void silenceQtMessages() { qInstallMessageHandler(dropMessage); }

void windowShown() { shown.store(true); }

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

// Starts reading the font configuration (fontconfig's files and caches, a tenth of the
// instructions of a start on a desktop with its fonts) on a thread of its own, while the main
// thread makes the application object and connects to the display, so that the font lookups of
// the first layout find it read. fontconfig keeps the configuration read first and drops one
// read at the same time, so Qt's own reading is never harmed: at worst it reads too. Started
// only once the program has made its last change to its environment: fontconfig reads the
// environment on that thread, and setenv must not run beside a getenv.
void startReadingFontConfiguration() {
  try {
    std::thread([] { FcInit(); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: Qt reads the configuration itself, as it always does.
  }
}

// fontconfig's best font for `pattern` (substituted as for any lookup), or null.
FcPattern* bestFont(FcPattern* pattern) {
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  return FcFontMatch(nullptr, pattern, &result);
}

// The letters of a language as fontconfig knows them, at most `most` of them.
QString lettersOf(const FcCharSet* letters, int most) {
  QString text;
  FcChar32 map[FC_CHARSET_MAP_SIZE];
  FcChar32 next = 0;
  for (FcChar32 page = FcCharSetFirstPage(letters, map, &next); page != FC_CHARSET_DONE && text.size() < most;
       page = FcCharSetNextPage(letters, map, &next)) {
    for (int word = 0; word < FC_CHARSET_MAP_SIZE; ++word) {
      for (int bit = 0; bit < 32; ++bit) {
        const char32_t letter = page + static_cast<FcChar32>(word * 32 + bit);
        if ((map[word] & (1u << bit)) != 0) text.append(QString::fromUcs4(&letter, 1));
      }
    }
  }
  return text.left(most);
}

// Where the desktop's font has some letters of the user's language but not all (DejaVu Sans,
// Debian's default, has Urdu's ٹ and ڈ but not its ہ and ے), Qt takes only the missing letters
// from another font, and the joined letters of a word come apart between two fonts. The
// window's texts are then drawn in the font fontconfig finds for the whole language, as GTK
// draws a paragraph in its language's font, with the desktop's font behind it for what that
// one lacks. Whether Qt would mix fonts is asked of Qt itself, by laying out the language's
// letters: which font Qt takes for a script is its own choice, not fontconfig's first match.
void preferAFontOfTheWholeLanguage() {
  const std::string language = platform::language();
  if (language.empty()) return;
  const FcChar8* lang = reinterpret_cast<const FcChar8*>(language.c_str());
  const FcCharSet* letters = FcLangGetCharSet(lang);
  if (letters == nullptr) return;  // a language fontconfig knows nothing of
  // Only where letters join, in the Arabic script: elsewhere a letter from another font stands
  // apart as letters do anyway, and the check, which lays text out before the window does and
  // so reads the fonts before their reading on a thread of its own is done, would only delay the
  // start (by tens of milliseconds on a desktop with every Noto font).
  if (!FcCharSetHasChar(letters, 0x0627)) return;  // ARABIC LETTER ALEF
  QFont font = QGuiApplication::font();
  // A few hundred letters tell; a Chinese set of thousands would only slow the start.
  QTextLayout sample(lettersOf(letters, 256), font);
  sample.beginLayout();
  sample.createLine();
  sample.endLayout();
  QSet<QString> families;
  for (const QGlyphRun& run : sample.glyphRuns()) families.insert(run.rawFont().familyName());
  if (families.size() < 2) return;

  FcPattern* pattern = FcPatternCreate();
  FcLangSet* wanted = FcLangSetCreate();
  FcLangSetAdd(wanted, lang);
  FcPatternAddLangSet(pattern, FC_LANG, wanted);
  FcLangSetDestroy(wanted);
  FcPattern* whole = bestFont(pattern);
  FcPatternDestroy(pattern);
  if (whole == nullptr) return;
  FcChar8* wholeFamily = nullptr;
  FcCharSet* wholeLetters = nullptr;
  if (FcPatternGetString(whole, FC_FAMILY, 0, &wholeFamily) == FcResultMatch &&
      FcPatternGetCharSet(whole, FC_CHARSET, 0, &wholeLetters) == FcResultMatch &&
      FcCharSetSubtractCount(letters, wholeLetters) == 0) {
    font.setFamilies({QString::fromUtf8(reinterpret_cast<const char*>(wholeFamily)), font.family()});
    QGuiApplication::setFont(font);
  }
  FcPatternDestroy(whole);
}

}  // namespace

QIcon programIcon() {
  QIcon icon;
  for (int size : programIconSizes) {
    // The format is named and not guessed: guessing would load and ask every image-format
    // plugin Qt has, and PNG is built into Qt itself.
    QImageReader reader(QStringLiteral(":/icons/%1x%1/apps/orvandale-update-progress.png").arg(size), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

QtApplication::QtApplication(const char* programPath) : programPath_(programPath != nullptr ? programPath : "") {
  argv_[0] = programPath_.data();
  preferLightTurns();
  QApplication::setApplicationName(QStringLiteral("OrvandaleUpdateProgress"));
  // The desktop entry that names the program for the shell: Wayland's app id, and on X11
  // the class Qt gives the window is the application's name, the entry's StartupWMClass.
  QGuiApplication::setDesktopFileName(QStringLiteral("OrvandaleUpdateProgress"));
  prepareDesktopLook();
  startReadingFontConfiguration();
  application_ = std::make_unique<QApplication>(argc_, argv_);
  applyDesktopStyle();
  preferAFontOfTheWholeLanguage();
  // A language written from right to left mirrors the window, as its desktop does: the layouts
  // run from the right and leading alignment stands at the right.
  if (platform::rightToLeft()) QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  installAccessibility();
  QApplication::setWindowIcon(programIcon());
  // Only the program's own termination ends it, never the closing of its window.
  QApplication::setQuitOnLastWindowClosed(false);
  holding_ = std::make_unique<QWidget>();
}

QtApplication::~QtApplication() {
  holding_.reset();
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
  if (terminated_) return;
  QTimer::singleShot(0, application_.get(), [this] {
    if (terminated_) return;
    if (auto delegate = delegate_.lock()) delegate->applicationDidFinishLaunching();
  });
  QApplication::exec();
}

void QtApplication::activateIgnoringOtherApps() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) window->activateWindow();
  }
}

void QtApplication::terminate() {
  terminated_ = true;
  // The event loop still hands out what is queued before it returns, the window system's
  // first expose among it: a window that is going away is not drawn and sent again for it.
  for (QWidget* window : QApplication::topLevelWidgets()) window->setUpdatesEnabled(false);
  QCoreApplication::exit(0);
}

std::unique_ptr<Window> QtApplication::makeWindow(double width, double height, WindowStyle style) {
  return std::make_unique<QtWindow>(*this, static_cast<int>(width), static_cast<int>(height), style);
}

std::shared_ptr<Label> QtApplication::makeLabel(std::string_view text) {
  return std::make_shared<QtLabel>(text, false, holding_.get());
}

std::shared_ptr<Label> QtApplication::makeWrappingLabel(std::string_view text) {
  return std::make_shared<QtLabel>(text, true, holding_.get());
}

std::shared_ptr<Spinner> QtApplication::makeSpinner() { return std::make_shared<QtSpinner>(holding_.get()); }

std::shared_ptr<Button> QtApplication::makeButton(std::string_view title) {
  return std::make_shared<QtButton>(*this, title, holding_.get());
}

std::shared_ptr<StackView> QtApplication::makeStackView(std::vector<std::shared_ptr<View>> views) {
  return std::make_shared<QtStackView>(std::move(views), holding_.get());
}

std::unique_ptr<Timer> QtApplication::scheduleRepeatingTimer(std::chrono::milliseconds interval,
                                                             std::function<void()> action) {
  return std::make_unique<QtTimer>(*this, interval, std::move(action));
}

}  // namespace orvandale::ui::qt
