// The main of the Qt widget tests: they lay out text in the tests' own fonts, so that their
// measures do not depend on the fonts of the machine (--machine-fonts: in the machine's own,
// as the fit tests run a second time), and Qt's messages stay out of their output as they stay
// out of the program's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/test_fonts.h"
#include "ui/qt/workarounds/qt_messages.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const bool machineFonts = argc > 1 && std::strcmp(argv[1], "--machine-fonts") == 0;
  if (!machineFonts) orvandale::test_support::useTestFonts();
  // A Qt that cannot go on fails the test run.
  orvandale::ui::qt::silenceQtMessages([](bool) { std::_Exit(1); });
  return RUN_ALL_TESTS();
}
