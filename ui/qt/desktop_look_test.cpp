// What the window takes from the desktop it runs on, decided from the desktop's own settings.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/qt/workarounds/gnome_settings.h"

namespace orvandale::ui::qt {
namespace {

TEST(DesktopLookTest, ButtonLayoutNamesMaximizeOnlyWhereItNamesTheButton) {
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
    EXPECT_EQ(buttonLayoutOf(c.layout).names("maximize"), c.offersMaximize) << '"' << c.layout << '"';
  }
}

TEST(DesktopLookTest, ButtonLayoutPutsEachButtonOnItsSide) {
  const struct {
    std::string_view layout;
    std::vector<std::string> left, right;
  } cases[] = {
      {"", {"appmenu"}, {"close"}},  // GNOME's default when nothing is set
      {"appmenu:close", {"appmenu"}, {"close"}},
      {"appmenu:minimize,maximize,close", {"appmenu"}, {"minimize", "maximize", "close"}},
      {"close,minimize:", {"close", "minimize"}, {}},
      {"close", {"close"}, {}},
      {":minimize,,close", {}, {"minimize", "close"}},
      {"a:b:c", {"a"}, {"b", "c"}},
  };
  for (const auto& c : cases) {
    const ButtonLayout layout = buttonLayoutOf(c.layout);
    EXPECT_EQ(layout.left, c.left) << '"' << c.layout << '"';
    EXPECT_EQ(layout.right, c.right) << '"' << c.layout << '"';
  }
}

}  // namespace
}  // namespace orvandale::ui::qt
