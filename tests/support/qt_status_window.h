#pragma once

// For the Qt layer's tests: the status window built on Qt as the program builds it (the same
// functions, the same views and layout), with the texts a test gives, not yet shown.

#include <QStringList>

#include <memory>
#include <string_view>

#include "ui/qt/eliding_label.h"
#include "ui/qt/qt_application.h"
#include "ui/qt/qt_views.h"
#include "ui/qt/qt_window.h"
#include "ui/status_window.h"

namespace orvandale::ui::qt {

/// What the tests ask of a label beyond what the program does.
class ElidingLabelTestPeer {
 public:
  /// How many times `label` has broken its text into lines (each time shapes the text).
  static int layoutPasses(const ElidingLabel& label) { return label.layoutPasses_; }
};

}  // namespace orvandale::ui::qt

namespace orvandale::ui::qt::test_support {

/// The texts of the lines `label` shows at `width`.
inline QStringList shownLines(const ElidingLabel& label, int width) {
  QStringList lines;
  for (const ElidingLabel::ShownLine& line : label.shownLineDetails(width)) lines.append(line.text);
  return lines;
}

struct StatusWindow {
  std::unique_ptr<Window> window;
  std::shared_ptr<Spinner> spinner;
  std::shared_ptr<Label> heading, detail, elapsed;
  std::shared_ptr<Button> button;

  QWidget* widget() const { return dynamic_cast<QtWindow&>(*window).widget(); }
};

/// The window with `headingText` and `detailText`, titled as for version 4.2, its close button
/// doing nothing and its spinner still, as a window between two polls of a test is.
inline StatusWindow buildStatusWindow(QtApplication& application, std::string_view headingText,
                                      std::string_view detailText) {
  StatusWindowViews views = makeStatusWindowViews(application, headingText, detailText, "Close status");
  StatusWindow built{.window = makeStatusWindow(application),
                     .spinner = views.spinner,
                     .heading = views.heading,
                     .detail = views.detail,
                     .elapsed = views.elapsed,
                     .button = views.closeButton};
  built.window->setTitle("Updating Orvandale to 4.2");
  layOutStatusWindow(application, *built.window, views, [] {});
  built.spinner->stopAnimation();
  return built;
}

}  // namespace orvandale::ui::qt::test_support
