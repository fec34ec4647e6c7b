#include "ui/qt/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

#include "progress/texts.h"
#include "ui/qt/eliding_label.h"
#include "ui/qt/qt_window.h"
#include "ui/qt/spinner_widget.h"

namespace orvandale::ui::qt {

namespace {

// The heading of the window that holds `widget`: its label of the role heading; null if none.
ElidingLabel* headingOf(const QWidget& widget) {
  for (ElidingLabel* label : widget.window()->findChildren<ElidingLabel*>()) {
    if (label->role() == TextRole::heading) return label;
  }
  return nullptr;
}

// The window's spinner, which turns while the update goes on by itself.
const SpinnerWidget* spinnerOf(const QWidget& window) { return window.findChild<SpinnerWidget*>(); }

// One shown line, with where each of its characters is in the readable text (the label's
// own text, cut at `ElidingLabel::readableLength`), as the label laid it out.
struct ShownLine {
  int number = 0;            // its place among the label's shown lines
  std::vector<int> offsets;  // by the character's index in the line
  int top = 0;
};

std::vector<ShownLine> shownLinesOf(const ElidingLabel& label) {
  std::vector<ShownLine> lines;
  int number = 0;
  for (ElidingLabel::ShownLine& line : label.shownLineDetails(label.width())) {
    lines.push_back({number, std::move(line.offsets), label.lineTop(number)});
    ++number;
  }
  return lines;
}

class AccessibleElidingLabel final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit AccessibleElidingLabel(ElidingLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::Role role() const override {
    return label().role() == TextRole::heading ? QAccessible::Heading : QAccessible::StaticText;
  }

  QString text(QAccessible::Text type) const override {
    if (type != QAccessible::Name) return QAccessibleWidget::text(type);
    // A supplementary text changes on its own and sends no event, so no client may keep it
    // as a name; it is read through the Text interface, afresh each time.
    if (label().role() == TextRole::supplementary) return {};
    return label().readableText();
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    return state;
  }

  // QAccessibleTextInterface: static text, nothing selected, the caret at the start.
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override {
    const QString text = label().readableText();
    const auto start = std::clamp<qsizetype>(startOffset, 0, text.size());
    const auto end = endOffset < 0 ? text.size() : std::clamp<qsizetype>(endOffset, start, text.size());
    return text.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(label().readableText().size()); }

  QRect characterRect(int offset) const override {
    const ElidingLabel& shown = label();
    if (offset < 0 || offset >= characterCount()) return {};
    for (const ShownLine& line : shownLinesOf(shown)) {
      const auto found = std::find(line.offsets.begin(), line.offsets.end(), offset);
      if (found == line.offsets.end()) continue;
      const int index = static_cast<int>(found - line.offsets.begin());
      // Where the label drew it: in its line's direction, against its paragraph's edge.
      const QRectF drawn = shown.characterRect(line.number, index);
      if (drawn.isEmpty()) return {};
      const QRect local(QPoint(qRound(drawn.left()), line.top),
                        QSize(std::max(1, qRound(drawn.width())), shown.lineHeight()));
      return QRect(shown.mapToGlobal(local.topLeft()), local.size());
    }
    return {};
  }

  int offsetAtPoint(const QPoint& point) const override {
    const ElidingLabel& shown = label();
    const QPoint local = shown.mapFromGlobal(point);
    if (!shown.rect().contains(local)) return -1;
    for (const ShownLine& line : shownLinesOf(shown)) {
      if (local.y() < line.top || local.y() >= line.top + shown.lineHeight()) continue;
      const int index = shown.characterAt(line.number, local.x());
      if (index < 0 || index >= static_cast<int>(line.offsets.size())) return -1;
      const int offset = line.offsets[static_cast<std::size_t>(index)];
      return offset < characterCount() ? offset : -1;
    }
    return -1;
  }

  void scrollToSubstring(int, int) override {}

  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

 private:
  const ElidingLabel& label() const { return *static_cast<ElidingLabel*>(widget()); }
};

class AccessibleSpinner final : public QAccessibleWidget {
 public:
  explicit AccessibleSpinner(SpinnerWidget* spinner) : QAccessibleWidget(spinner, QAccessible::ProgressBar) {}

  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Name) return QString::fromUtf8(progress::texts::spinnerName());
    return QAccessibleWidget::text(type);
  }

  QAccessible::State state() const override {
    const auto& spinner = *static_cast<SpinnerWidget*>(widget());
    QAccessible::State state = QAccessibleWidget::state();
    // An indeterminate indicator has no value to tell; AT-SPI calls that "indeterminate",
    // which Qt spells as the mixed state.
    state.checkStateMixed = spinner.isIndeterminate();
    state.busy = spinner.isAnimating();
    state.readOnly = true;
    return state;
  }
};

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// What a screen reader is told when a heading changes, where Qt has no announcement call: a
// notification shown in the window, which Orca speaks as it is shown. Each one is a new
// object, so no client can hold on to an earlier one's name or description.
// Retired by Qt 6.8, whose QAccessibleAnnouncementEvent says it without an object.
class Announcement final : public QAccessibleInterface {
 public:
  Announcement(QWidget* window, QString name, QString description)
      : window_(window), name_(std::move(name)), description_(std::move(description)) {}

  bool isValid() const override { return !window_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return window_ ? window_->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(window_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Name) return name_;
    if (type == QAccessible::Description) return description_;
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const ElidingLabel* heading = window_ ? headingOf(*window_) : nullptr;
    if (heading == nullptr) return {};
    return QRect(heading->mapToGlobal(QPoint(0, 0)), heading->size());
  }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.invisible = !showing_ || window_.isNull() || !window_->isVisible();
    state.readOnly = true;
    return state;
  }

  void setShowing(bool showing) { showing_ = showing; }

 private:
  QPointer<QWidget> window_;
  QString name_;
  QString description_;
  bool showing_ = true;
};
#endif

// A status window, identified by its description, that announces its heading when it changes.
class AccessibleStatusWindow final : public QAccessibleWidget {
 public:
  explicit AccessibleStatusWindow(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Description) {
      return QString::fromUtf8(progress::texts::windowDescription());
    }
    return QAccessibleWidget::text(type);
  }

  // Announces the heading once the event being handled is done, so that the texts, the
  // spinner and the focus set with it have all taken effect.
  void announceSoon() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, widget(), [window = widget()] {
      if (auto* self = dynamic_cast<AccessibleStatusWindow*>(QAccessible::queryAccessibleInterface(window))) {
        self->announce();
      }
    });
  }

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
  ~AccessibleStatusWindow() override {
    for (QAccessible::Id id : {shown_, hidden_}) {
      if (id != 0) QAccessible::deleteAccessibleInterface(id);
    }
  }

  // The window holds its announcement as its last child while it shows one.
  int childCount() const override { return QAccessibleWidget::childCount() + (shown_ != 0 ? 1 : 0); }
  QAccessibleInterface* child(int index) const override {
    const int widgets = QAccessibleWidget::childCount();
    if (index == widgets && shown_ != 0) return QAccessible::accessibleInterface(shown_);
    return QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child != nullptr && shown_ != 0 && child == QAccessible::accessibleInterface(shown_)) {
      return QAccessibleWidget::childCount();
    }
    return QAccessibleWidget::indexOfChild(child);
  }

  QAccessibleInterface* announcement() const {
    return shown_ != 0 ? QAccessible::accessibleInterface(shown_) : nullptr;
  }
#endif

 private:
  void announce() {
    pending_ = false;
    QWidget* window = widget();
    const ElidingLabel* heading = headingOf(*window);
    if (heading == nullptr || !window->isVisible()) return;
    // While the spinner beside the heading turns the update is under way, and the heading
    // says all; once it has stopped the window needs the user, and what it says below the
    // heading is told as well.
    const SpinnerWidget* spinner = spinnerOf(*window);
    const bool needsUser = spinner != nullptr && !spinner->isAnimating();
    QString message;
    if (needsUser) {
      QStringList body;
      for (const ElidingLabel* label : window->findChildren<ElidingLabel*>()) {
        if (label->role() == TextRole::plain && label->isVisible()) body << label->readableText();
      }
      message = body.join(QLatin1Char(' '));
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // One announcement: a second one would cut the first off, as Orca speaks each at once.
    QString said = heading->readableText();
    if (!message.isEmpty()) {
      // A heading ends without a full stop; the message is a sentence of its own.
      if (!said.isEmpty() && !said.back().isPunct()) said += QLatin1Char('.');
      said += QLatin1Char(' ') + message;
    }
    // Assertive once the update needs the user: Orca 51 then speaks it ahead of the focus move
    // to the button that came with it, and keeps that move from cutting it off. Orca 48 speaks
    // either kind at once.
    QAccessibleAnnouncementEvent announcement(window, said);
    announcement.setPoliteness(needsUser ? QAccessible::AnnouncementPoliteness::Assertive
                                         : QAccessible::AnnouncementPoliteness::Polite);
    QAccessible::updateAccessibility(&announcement);
#else
    showNotification(heading->readableText(), message);
#endif
  }

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
  void showNotification(const QString& heading, const QString& message) {
    // The announcement before the last goes now; the last one stops showing but stays a
    // little longer, as a client may still be reading it.
    if (hidden_ != 0) QAccessible::deleteAccessibleInterface(std::exchange(hidden_, 0));
    if (shown_ != 0) {
      auto* previous = static_cast<Announcement*>(QAccessible::accessibleInterface(shown_));
      previous->setShowing(false);
      QAccessibleEvent hide(previous, QAccessible::ObjectHide);
      QAccessible::updateAccessibility(&hide);
      hidden_ = std::exchange(shown_, 0);
    }
    // QAccessible owns the registered interface until it is deleted through it.
    auto* next = new Announcement(widget(), heading, message);
    shown_ = QAccessible::registerAccessibleInterface(next);
    QAccessibleEvent created(next, QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&created);
    QAccessibleEvent show(next, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&show);
  }

  QAccessible::Id shown_ = 0;
  QAccessible::Id hidden_ = 0;
#endif
  bool pending_ = false;
};

QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
  if (auto* label = qobject_cast<ElidingLabel*>(object)) return new AccessibleElidingLabel(label);
  if (auto* spinner = qobject_cast<SpinnerWidget*>(object)) return new AccessibleSpinner(spinner);
  if (auto* window = qobject_cast<WindowWidget*>(object)) return new AccessibleStatusWindow(window);
  return nullptr;
}

}  // namespace

// Qt drops its factories with the application object, and installs a factory only once.
void installAccessibility() { QAccessible::installFactory(accessibleFor); }

void announceHeadingChange(const ElidingLabel& heading) {
  if (auto* window = dynamic_cast<AccessibleStatusWindow*>(QAccessible::queryAccessibleInterface(heading.window()))) {
    window->announceSoon();
  }
}

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
QAccessibleInterface* currentAnnouncement(const QWidget& window) {
  auto* status = dynamic_cast<AccessibleStatusWindow*>(QAccessible::queryAccessibleInterface(window.window()));
  return status != nullptr ? status->announcement() : nullptr;
}
#endif

}  // namespace orvandale::ui::qt
