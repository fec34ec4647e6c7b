/*
 * Builds the status window through the toolkit's Application alone. One call makes the window,
 * another makes its five views with their first texts, and a third styles those views, wires the
 * close action and stacks them into the window's content view. Layout needs both the window and
 * the views, so that call comes last.
 */
#include "ui/status_window.h"

#include <utility>

namespace orvandale::ui {

std::unique_ptr<Window> makeStatusWindow(Application& application) {
  return application.makeWindow(500, 230, WindowStyle{.titled = true, .closable = true, .miniaturizable = true});
}

StatusWindowViews makeStatusWindowViews(Application& application, std::string_view headingText,
                                        std::string_view detailText, std::string_view closeButtonTitle) {
  StatusWindowViews views;
  views.heading = application.makeLabel(headingText);
  views.detail = application.makeWrappingLabel(detailText);
  views.elapsed = application.makeLabel("");
  views.spinner = application.makeSpinner();
  views.closeButton = application.makeButton(closeButtonTitle);
  return views;
}

void layOutStatusWindow(Application& application, Window& window, const StatusWindowViews& views,
                        std::function<void()> closeAction) {
  views.heading->setFont(Font{Font::Weight::bold, 20});
  views.heading->setTextRole(TextRole::heading);
  views.detail->setFont(Font{Font::Weight::regular, 14});
  views.detail->setMaximumNumberOfLines(3);
  views.elapsed->setTextColor(TextColor::secondaryLabel);
  views.elapsed->setTextRole(TextRole::supplementary);
  views.spinner->setIndeterminate(true);
  views.spinner->startAnimation();
  views.closeButton->setAction(std::move(closeAction));
  // The action is set before the button is hidden, so once the button is shown, a press runs
  // closeAction with nothing more to wire.
  views.closeButton->setHidden(true);

  auto headingRow = application.makeStackView({views.spinner, views.heading});
  headingRow->setOrientation(Orientation::horizontal);
  headingRow->setSpacing(14);
  // The row goes in as one view, so the spinner and heading stay side by side above the detail.
  auto mainColumn = application.makeStackView({headingRow, views.detail, views.elapsed, views.closeButton});
  mainColumn->setOrientation(Orientation::vertical);
  mainColumn->setAlignment(Alignment::leading);
  mainColumn->setSpacing(16);
  // With no content view, the column is made but never added, and no pins are set; nothing reports
  // it.
  if (ContentView* content = window.contentView()) {
    content->addSubview(mainColumn);
    // Pinned at the top and the sides only: the column is as tall as its contents.
    const EdgeConstraint pins[] = {
        {mainColumn, Edge::leading, 28},
        {mainColumn, Edge::trailing, -28},
        {mainColumn, Edge::top, 26},
    };
    content->activateConstraints(pins);
  }
}

}  // namespace orvandale::ui
