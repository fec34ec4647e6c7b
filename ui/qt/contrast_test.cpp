// WCAG 2's contrast, and the softer shades the window derives from its palette.

#include <gtest/gtest.h>

#include "ui/qt/contrast.h"

namespace orvandale::ui::qt {
namespace {

// Each pair is measured in both orders, since the ratio always puts the lighter luminance on top;
// 0x76 grey gives about 4.54 and 0x77 about 4.48, so the 0.01 tolerance keeps them on either side
// of 4.5.
TEST(ContrastTest, RatiosAreWcagsForKnownPairs) {
  const struct {
    QColor a, b;
    double ratio;
  } cases[] = {
      {Qt::black, Qt::white, 21.0},
      {Qt::white, Qt::white, 1.0},
      {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},  // the lightest grey on white that passes AA
      {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},  // and the one just darker that does not
      {QColor(0x94, 0x94, 0x94), Qt::white, 3.03},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.name().toStdString() + " on " + c.b.name().toStdString());
    EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.01);
    EXPECT_NEAR(contrastRatio(c.b, c.a), c.ratio, 0.01) << "the ratio depends on the order";
  }
}

TEST(ContrastTest, ASoftenedInkIsAsFaintAsTheFloorAllows) {
  const struct {
    const char* name;
    QColor ink, background;
  } palettes[] = {
      {"dark on light", QColor(46, 52, 54), QColor(246, 245, 244)},
      {"light on dark", QColor(238, 238, 236), QColor(53, 53, 53)},
      {"black on white", Qt::black, Qt::white},
      {"coloured", QColor(20, 40, 160), QColor(250, 240, 200)},
  };
  for (const auto& palette : palettes) {
    for (const double floor : {3.0, 4.5, 7.0}) {
      SCOPED_TRACE(std::string(palette.name) + " at " + std::to_string(floor));
      const QColor soft = softenedInk(palette.ink, palette.background, floor);
      EXPECT_GE(contrastRatio(soft, palette.background), floor);
      // One step further towards the background would fall below the floor.
      const QColor further = mixed(soft, palette.background, 0.05);
      // A move of 0.05 towards the background shifts each channel by about a twentieth of its
      // distance, so a shade only just above the floor ends within 0.35 of it; a shade the halving
      // left well above the floor fails here.
      EXPECT_LT(contrastRatio(further, palette.background), floor + 0.35);
      // Holds because each palette's ink here exceeds every floor tested; otherwise softenedInk
      // returns the ink itself and the two ratios are equal.
      EXPECT_LT(contrastRatio(soft, palette.background), contrastRatio(palette.ink, palette.background));
    }
  }
}

// Grey 150 on white measures below 4.5, so softenedInk returns the ink as mixed at amount 0,
// unchanged.
TEST(ContrastTest, AnInkBelowTheFloorIsKeptAsItIs) {
  const QColor ink(150, 150, 150);
  EXPECT_EQ(softenedInk(ink, Qt::white, 4.5), ink);
  QColor translucent = ink;
  translucent.setAlphaF(0.3f);
  // mixed rebuilds the colour from red, green and blue alone, so the alpha of 0.3 is dropped and
  // the result equals the opaque ink.
  EXPECT_EQ(softenedInk(translucent, Qt::white, 4.5), ink) << "the ink is taken as opaque";
}

// The floors include a small spare above WCAG's figures, so only lower bounds are checked.
TEST(ContrastTest, HighContrastRaisesEveryFloor) {
  const ContrastFloor normal = contrastFloor(false);
  const ContrastFloor high = contrastFloor(true);
  EXPECT_GE(normal.text, 4.5);
  EXPECT_GE(normal.graphic, 3.0);
  EXPECT_GE(high.text, 7.0);
  EXPECT_GE(high.graphic, 4.5);
}

}  // namespace
}  // namespace orvandale::ui::qt
