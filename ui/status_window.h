#pragma once

// The status window's views and their layout, built through the toolkit layer alone: the program
// builds its window with these, and the Qt layer's tests build the same window with them.

#include <functional>
#include <memory>
#include <string_view>

#include "ui/toolkit.h"

namespace orvandale::ui {

/// The views the status window shows.
struct StatusWindowViews {
  std::shared_ptr<Label> heading;
  std::shared_ptr<Label> detail;
  std::shared_ptr<Label> elapsed;
  std::shared_ptr<Spinner> spinner;
  std::shared_ptr<Button> closeButton;
};

/// Makes the status window: 500 x 230, titled, closable and miniaturizable; not shown.
std::unique_ptr<Window> makeStatusWindow(Application& application);

/// Makes the window's views: the heading and the wrapping detail with their first texts, an
/// empty elapsed line, the spinner and the close button with its title.
StatusWindowViews makeStatusWindowViews(Application& application, std::string_view headingText,
                                        std::string_view detailText, std::string_view closeButtonTitle);

/// Styles the views and lays them out in the window: a heading row of the spinner and the bold
/// 20-point heading, then the 14-point detail of at most three lines, the secondary elapsed
/// line and the hidden close button, in a column pinned 28 from the sides and 26 from the top.
/// The spinner turns, and the close button runs `closeAction`.
void layOutStatusWindow(Application& application, Window& window, const StatusWindowViews& views,
                        std::function<void()> closeAction);

}  // namespace orvandale::ui
