// The status window's views and layout, as the program builds them, on the toolkit in memory.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "ui/memory/memory_toolkit.h"
#include "ui/status_window.h"

namespace orvandale::ui {
namespace {

// The one test runs the three builders in the program's order on the in-memory toolkit, whose
// objects record each setting as a plain field. It reads those fields back through dynamic_cast,
// which throws std::bad_cast on a reference of the wrong memory type.
TEST(StatusWindowTest, LaysOutARowOfSpinnerAndHeadingInAColumnPinnedToTheTopAndTheSides) {
  memory::MemoryToolkit toolkit;
  const std::unique_ptr<Window> window = makeStatusWindow(toolkit);
  const StatusWindowViews views = makeStatusWindowViews(toolkit, "Heading", "Detail", "Close status");
  bool closed = false;
  layOutStatusWindow(toolkit, *window, views, [&closed] { closed = true; });

  const auto& made = dynamic_cast<memory::MemoryWindow&>(*window);
  EXPECT_EQ(made.width, 500);
  EXPECT_EQ(made.height, 230);
  EXPECT_EQ(made.style, (WindowStyle{.titled = true, .closable = true, .miniaturizable = true}));

  // How each view is drawn and what it is to assistive technology.
  const auto& heading = dynamic_cast<memory::MemoryLabel&>(*views.heading);
  const auto& detail = dynamic_cast<memory::MemoryLabel&>(*views.detail);
  const auto& elapsed = dynamic_cast<memory::MemoryLabel&>(*views.elapsed);
  const auto& spinner = dynamic_cast<memory::MemorySpinner&>(*views.spinner);
  const auto& button = dynamic_cast<memory::MemoryButton&>(*views.closeButton);
  EXPECT_EQ(heading.font, (Font{Font::Weight::bold, 20}));
  EXPECT_EQ(heading.textRole, TextRole::heading);
  // The heading comes from makeLabel, so wrapping stays false; the detail's true comes from
  // makeWrappingLabel alone.
  EXPECT_FALSE(heading.wrapping);
  EXPECT_EQ(detail.font, (Font{Font::Weight::regular, 14}));
  EXPECT_EQ(detail.maximumNumberOfLines, 3);
  EXPECT_TRUE(detail.wrapping);
  EXPECT_EQ(elapsed.textColor, TextColor::secondaryLabel);
  EXPECT_EQ(elapsed.textRole, TextRole::supplementary);
  EXPECT_TRUE(spinner.indeterminate);
  EXPECT_TRUE(spinner.animating);
  EXPECT_TRUE(button.hidden);
  ASSERT_TRUE(button.action);
  // Calling the recorded action stands for a press; the lambda sets closed through its reference
  // capture.
  button.action();
  EXPECT_TRUE(closed) << "the button runs the close action";

  // The layout: a row of spinner and heading, in a column pinned to the top and the sides.
  ASSERT_EQ(toolkit.stackViews.size(), 2u);
  const memory::MemoryStackView& row = *toolkit.stackViews[0];
  const memory::MemoryStackView& column = *toolkit.stackViews[1];
  EXPECT_EQ(row.views, (std::vector<std::shared_ptr<View>>{views.spinner, views.heading}));
  EXPECT_EQ(row.orientation, Orientation::horizontal);
  EXPECT_EQ(row.spacing, 14);
  EXPECT_EQ(column.views, (std::vector<std::shared_ptr<View>>{toolkit.stackViews[0], views.detail, views.elapsed,
                                                              views.closeButton}));
  EXPECT_EQ(column.orientation, Orientation::vertical);
  EXPECT_EQ(column.alignment, Alignment::leading);
  EXPECT_EQ(column.spacing, 16);
  auto* content = dynamic_cast<memory::MemoryContentView*>(window->contentView());
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->subviews, (std::vector<std::shared_ptr<View>>{toolkit.stackViews[1]}));
  // The pins are compared index by index, so the order in which layOutStatusWindow passes them
  // counts as well as their values.
  const struct {
    Edge edge;
    double constant;
  } pins[] = {{Edge::leading, 28}, {Edge::trailing, -28}, {Edge::top, 26}};
  // The size is asserted first, so the loop below never reads past the recorded constraints.
  ASSERT_EQ(content->constraints.size(), std::size(pins));
  for (std::size_t i = 0; i < std::size(pins); ++i) {
    EXPECT_EQ(content->constraints[i].view, toolkit.stackViews[1]);
    EXPECT_EQ(content->constraints[i].edge, pins[i].edge);
    EXPECT_EQ(content->constraints[i].constant, pins[i].constant);
  }
}

}  // namespace
}  // namespace orvandale::ui
