#pragma once

#include <cstdlib>

namespace orvandale::test_support {

/// Makes fontconfig, and so Qt, use only the fonts scripts/install-deps installs
/// (tests/fonts.conf). Call before the first QApplication.
inline void useTestFonts() { ::setenv("FONTCONFIG_FILE", ORVANDALE_TEST_FONTS, 1); }

}  // namespace orvandale::test_support
