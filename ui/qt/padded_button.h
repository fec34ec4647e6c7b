#pragma once

#include <QPushButton>

namespace orvandale::ui::qt {

/// A push button whose label keeps the same room on both sides in every language and at every
/// text size. Qt's styles pad a label by a few fixed pixels and make a short one up to a least
/// width, so "Close status" gets a roomy button in English while a longer label (Thai's) ends
/// at the button's edge, and a label at three times the text size fills its button to the
/// frame. This one asks for room in proportion to its font, and lets Qt's style do the rest.
class PaddedButton final : public QPushButton {
  Q_OBJECT

 public:
  PaddedButton(const QString& text, QWidget* parent);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
};

}  // namespace orvandale::ui::qt
