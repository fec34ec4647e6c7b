#include "ui/qt/qt_views.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QTimer>

#include <cmath>

#include "ui/qt/eliding_label.h"
#include "ui/qt/padded_button.h"
#include "ui/qt/spinner_widget.h"

namespace orvandale::ui::qt {

QString qString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

int pixels(double points, const DesktopPreferences& preferences) {
  return static_cast<int>(std::lround(points * preferences.textScale));
}

LookTie::LookTie(const DesktopLook& look, std::function<void(const DesktopPreferences&)> follow) {
  follow(look.preferences());
  connection_ = QObject::connect(&look, &DesktopLook::changed,
                                 [&look, follow = std::move(follow)] { follow(look.preferences()); });
}

LookTie::~LookTie() { QObject::disconnect(connection_); }

QWidget* widgetOf(const View& view) { return dynamic_cast<const QtView&>(view).widget(); }

void settleLayouts(QWidget* root) {
  if (root == nullptr) return;
  // Inner layouts first: a layout's size hints come from the widgets it holds, and the
  // layout requests that an activation posts for the layout around it would otherwise wait
  // for the next turn of the event loop. Reversed pre-order puts every widget after its own
  // descendants.
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (auto widget = widgets.crbegin(); widget != widgets.crend(); ++widget) {
    if (QLayout* layout = (*widget)->layout()) layout->activate();
  }
}

// Labels

QtLabel::QtLabel(std::string_view text, bool wrapping, QWidget* parent, const DesktopLook& look)
    : label_(new ElidingLabel(qString(text), wrapping, parent)),
      text_(text),
      look_(look, [label = label_](const DesktopPreferences& preferences) {
        if (!label) return;
        label->setScales(preferences.textScale, preferences.fontScale);
        label->setHighContrast(preferences.highContrast);
      }) {}

void QtLabel::setText(std::string_view text) {
  if (text == text_) return;
  text_ = text;
  if (label_) label_->setText(qString(text));
}

std::string QtLabel::text() const { return text_; }

void QtLabel::setFont(Font font) {
  if (label_) label_->setPointFont(font.size, font.weight == Font::Weight::bold);
}

void QtLabel::setMaximumNumberOfLines(int lines) {
  if (label_) label_->setMaximumLines(lines);
}

void QtLabel::setTextColor(TextColor color) {
  if (label_) label_->setSecondary(color == TextColor::secondaryLabel);
}

void QtLabel::setTextRole(TextRole role) {
  if (label_) label_->setRole(role);
}

QWidget* QtLabel::widget() const { return label_; }

// Spinner

QtSpinner::QtSpinner(QWidget* parent, const DesktopLook& look)
    : spinner_(new SpinnerWidget(parent)), look_(look, [spinner = spinner_](const DesktopPreferences& preferences) {
        if (!spinner) return;
        spinner->setScale(preferences.textScale);
        spinner->setStill(preferences.reducedMotion);
        spinner->setHighContrast(preferences.highContrast);
      }) {}

void QtSpinner::setIndeterminate(bool indeterminate) {
  if (spinner_) spinner_->setIndeterminate(indeterminate);
}

void QtSpinner::startAnimation() {
  if (spinner_) spinner_->startAnimation();
}

void QtSpinner::stopAnimation() {
  if (spinner_) spinner_->stopAnimation();
}

QWidget* QtSpinner::widget() const { return spinner_; }

// Button

QtButton::QtButton(const CallbackGate& gate, std::string_view title, QWidget* parent, const DesktopLook& look)
    : gate_(gate),
      button_(new PaddedButton(qString(title), parent)),
      look_(look, [button = button_](const DesktopPreferences& preferences) {
        if (button) button->setFont(scaledApplicationFont(preferences.fontScale));
      }) {
  button_->setAutoDefault(false);
}

void QtButton::setAction(std::function<void()> action) {
  if (!button_) return;
  QObject::disconnect(button_, &QPushButton::clicked, nullptr, nullptr);
  QObject::connect(button_, &QPushButton::clicked, button_, gate_.guard(std::move(action)));
}

void QtButton::setHidden(bool hidden) {
  if (!button_) return;
  const bool appearing = !hidden && button_->isHidden();
  button_->setHidden(hidden);
  if (!appearing) return;
  // The window's only control, shown when there is something the user may do: it takes the
  // keyboard focus (at once, or when its window is next activated) and is the default button,
  // so Return and Enter press it as Space does. Until then no key does anything.
  button_->setDefault(true);
  button_->setFocus(Qt::OtherFocusReason);
}

QWidget* QtButton::widget() const { return button_; }

// Stack view

QtStackView::QtStackView(std::vector<std::shared_ptr<View>> views, QWidget* parent, const DesktopLook& look)
    : views_(std::move(views)),
      stack_(new QWidget(parent)),
      layout_(new QBoxLayout(QBoxLayout::LeftToRight, stack_)),
      desktopLook_(look),
      look_(look, [this](const DesktopPreferences& preferences) {
        if (layout_) layout_->setSpacing(pixels(spacing_, preferences));
      }) {
  layout_->setContentsMargins(0, 0, 0, 0);
  for (const auto& view : views_) layout_->addWidget(widgetOf(*view));
  alignViews();
}

void QtStackView::setOrientation(Orientation orientation) {
  orientation_ = orientation;
  if (layout_)
    layout_->setDirection(orientation == Orientation::vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  alignViews();
}

void QtStackView::setAlignment(Alignment alignment) {
  alignment_ = alignment;
  alignViews();
}

void QtStackView::setSpacing(double spacing) {
  spacing_ = spacing;
  if (layout_) layout_->setSpacing(pixels(spacing_, desktopLook_.preferences()));
}

void QtStackView::alignViews() {
  if (!layout_) return;
  // Across a column, leading alignment keeps each view at its own width against the leading
  // edge; centred views keep their own size too. Only a view that asks for all the breadth
  // it can get (a wrapping label) is given the stack's breadth.
  const bool vertical = orientation_ == Orientation::vertical;
  Qt::Alignment across;
  if (alignment_ == Alignment::leading) {
    across = vertical ? Qt::AlignLeft : Qt::AlignTop;
  } else {
    across = vertical ? Qt::AlignHCenter : Qt::AlignVCenter;
  }
  const Qt::Orientations acrossDirection = vertical ? Qt::Horizontal : Qt::Vertical;
  for (const auto& view : views_) {
    QWidget* widget = widgetOf(*view);
    const bool fills = widget->sizePolicy().expandingDirections() & acrossDirection;
    layout_->setAlignment(widget, fills ? Qt::Alignment() : across);
  }
}

QWidget* QtStackView::widget() const { return stack_; }

// Timer

QtTimer::QtTimer(const CallbackGate& gate, std::chrono::milliseconds interval, std::function<void()> action)
    : timer_(std::make_unique<QTimer>()) {
  timer_->setInterval(interval);
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), gate.guard(std::move(action)));
  timer_->start();
}

QtTimer::~QtTimer() = default;

}  // namespace orvandale::ui::qt
