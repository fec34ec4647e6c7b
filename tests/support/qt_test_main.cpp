// The main of the Qt widget tests: they lay out text in the tests' own fonts, so that their
// measures do not depend on the fonts of the machine, and Qt's messages stay out of their
// output as they stay out of the program's.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_fonts.h"
#include "ui/qt/workarounds/qt_messages.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  orvandale::test_support::useTestFonts();
  // A Qt that cannot go on fails the test run.
  orvandale::ui::qt::silenceQtMessages([](bool) { std::_Exit(1); });
  return RUN_ALL_TESTS();
}
