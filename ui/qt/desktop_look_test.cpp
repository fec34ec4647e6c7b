// What the window takes from the desktop it runs on, decided from the desktop's own settings.

#include <gtest/gtest.h>

#include <string_view>

#include "ui/qt/desktop_look.h"

namespace orvandale::ui::qt {
namespace {

TEST(DesktopLookTest, ButtonLayoutOffersMaximizeOnlyWhereItNamesTheButton) {
  const struct {
    std::string_view layout;
    bool offersMaximize;
  } cases[] = {
      {"appmenu:close", false},                   // GNOME's default
      {"appmenu:minimize,maximize,close", true},  // Ubuntu's default
      {"close,maximize,minimize:", true},         // buttons on the left
      {"maximize", true},                         // no separator at all
      {"appmenu:minimize,close", false},
      {"", false},
      {"appmenu:maximized,close", false},  // a longer word is no button of that name
      {"appmenu:unmaximize,close", false},
      {":maximize,", true},
      {"::,,", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buttonLayoutOffersMaximize(c.layout), c.offersMaximize) << '"' << c.layout << '"';
  }
}

}  // namespace
}  // namespace orvandale::ui::qt
