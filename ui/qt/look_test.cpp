// The window under every look a desktop can ask for, read off its own snapshots: the contrast of
// each text and of the spinner measured from the pixels, the size of everything at the
// desktop's text size and within a small screen, and a still spinner under reduced motion.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "progress/texts.h"
#include "tests/support/qt_status_window.h"
#include "tests/support/temp_dir.h"
#include "ui/qt/contrast.h"
#include "ui/qt/desktop_look.h"

namespace orvandale::ui::qt {
namespace {

namespace texts = orvandale::progress::texts;
using test_support::buildStatusWindow;
using test_support::StatusWindow;

DesktopSettings gnomeWith(void (*set)(DesktopSettings&)) {
  DesktopSettings settings;
  settings.desktop = DesktopSettings::Desktop::gnome;
  if (set != nullptr) set(settings);
  return settings;
}

// A phase as the poll leaves the window: its texts, whether the spinner turns, and whether the
// close button shows.
struct Phase {
  const char* name;
  const char* heading;
  const char* detail;
  bool turning;
  bool closable;
};

const Phase phases[] = {
    {"preparing", texts::preparingHeading(), texts::preparingDetail(), true, false},
    {"installing", texts::installingHeading(), texts::installingDetail(), true, false},
    {"error", texts::attentionHeading(), "The update could not be installed because the disk is full.", false, true},
};

// What a snapshot shows, measured: the contrast of each part against what it stands on.
struct Measured {
  double heading = 0, detail = 0, elapsed = 0, button = 0;
  double spinnerFaintest = 0;  // the faintest of the spinner's four upright and level spokes
  int bands = 0;               // rows of content, top to bottom
  std::string describe() const {
    std::ostringstream out;
    out << std::fixed << std::setprecision(2) << "heading " << heading << ":1, detail " << detail << ":1, elapsed "
        << elapsed << ":1, button label " << button << ":1, spinner " << spinnerFaintest << ":1 (" << bands
        << " bands)";
    return out.str();
  }
};

// The most contrasting pixel of `area` against `ground`: the ink of text drawn there.
double inkContrast(const QImage& image, const QRect& area, const QColor& ground) {
  double best = 1;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x)
      best = std::max(best, contrastRatio(image.pixelColor(x, y), ground));
  }
  return best;
}

// The snapshot read as the window lays it out: the margins of 28 points at the sides, then rows
// of content separated by gaps wider than the gap between two lines of one text: the heading
// row (the spinner, then the heading), the detail, the elapsed line, and the button.
Measured measure(const QImage& image, double scale) {
  Measured measured;
  const QColor ground = image.pixelColor(2, 2);
  const int left = static_cast<int>(std::lround(28 * scale));
  const int right = image.width() - left;
  const auto inkRow = [&](int y) {
    for (int x = left; x < right; ++x) {
      if (contrastRatio(image.pixelColor(x, y), ground) > 1.1) return true;
    }
    return false;
  };
  std::vector<std::pair<int, int>> bands;  // first and last row
  const int widestGapInText = static_cast<int>(std::lround(9 * scale));
  for (int y = 0; y < image.height(); ++y) {
    if (!inkRow(y)) continue;
    if (!bands.empty() && y - bands.back().second <= widestGapInText) {
      bands.back().second = y;
    } else {
      bands.emplace_back(y, y);
    }
  }
  measured.bands = static_cast<int>(bands.size());
  if (bands.size() < 3) return measured;
  const auto rows = [&](std::size_t band, int from, int to) {
    return QRect(QPoint(from, bands[band].first), QPoint(to - 1, bands[band].second));
  };
  const int spinnerRight = left + static_cast<int>(std::lround(32 * scale));
  measured.heading = inkContrast(image, rows(0, spinnerRight + 1, right), ground);
  measured.detail = inkContrast(image, rows(1, left, right), ground);
  measured.elapsed = inkContrast(image, rows(2, left, right), ground);

  // The spinner: its ink's bounds give its centre; each upright and level spoke is sampled
  // where it is widest, half-way along, at the most contrasting pixel near there.
  QRect ink;
  for (int y = bands[0].first; y <= bands[0].second; ++y) {
    for (int x = left; x < spinnerRight; ++x) {
      if (contrastRatio(image.pixelColor(x, y), ground) > 1.1) ink |= QRect(x, y, 1, 1);
    }
  }
  const QPoint centre = ink.center();
  const int reach = static_cast<int>(std::lround(ink.width() * 0.35));
  measured.spinnerFaintest = 21;
  for (const QPoint along : {QPoint(0, -reach), QPoint(reach, 0), QPoint(0, reach), QPoint(-reach, 0)}) {
    const QPoint at = centre + along;
    measured.spinnerFaintest =
        std::min(measured.spinnerFaintest, inkContrast(image, QRect(at - QPoint(2, 2), QSize(5, 5)), ground));
  }

  if (bands.size() >= 4) {
    // The button: its face is the commonest colour inside its frame, its label the ink on it.
    const QRect row = rows(3, left, right);
    int first = right, last = left;
    for (int x = left; x < right; ++x) {
      for (int y = row.top(); y <= row.bottom(); ++y) {
        if (contrastRatio(image.pixelColor(x, y), ground) > 1.1) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
      }
    }
    const QRect face = QRect(QPoint(first, row.top()), QPoint(last, row.bottom())).adjusted(4, 4, -4, -4);
    std::map<QRgb, int> counts;
    for (int y = face.top(); y <= face.bottom(); ++y) {
      for (int x = face.left(); x <= face.right(); ++x) ++counts[image.pixel(x, y)];
    }
    const auto commonest =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
    if (commonest != counts.end()) measured.button = inkContrast(image, face, QColor::fromRgb(commonest->first));
  }
  return measured;
}

class LookTest : public ::testing::Test {
 protected:
  static ElidingLabel* label(const std::shared_ptr<Label>& view) { return dynamic_cast<QtLabel&>(*view).label(); }

  // The application, made anew, reading the desktop's settings with `read`, and the window.
  void start(std::function<DesktopSettings()> read) {
    built = {};
    application.reset();
    application = std::make_unique<QtApplication>("look_tests", std::move(read));
    application->setActivationPolicy(ActivationPolicy::accessory);
    built = buildStatusWindow(*application, texts::preparingHeading(), texts::preparingDetail());
  }
  void TearDown() override {
    built = {};
    application.reset();
  }

  // The window shown as a poll in `phase` leaves it, and its snapshot.
  QImage show(const Phase& phase) {
    built.heading->setText(phase.heading);
    built.detail->setText(phase.detail);
    built.elapsed->setText(texts::elapsedLine(1, 5));
    if (phase.turning) {
      built.spinner->startAnimation();
    } else {
      built.spinner->stopAnimation();
    }
    built.button->setHidden(!phase.closable);
    built.window->makeKeyAndOrderFront();
    // What the event loop hands out between two polls (a changed palette among it).
    QCoreApplication::processEvents();
    built.window->displayIfNeeded();
    const std::optional<std::string> png = built.window->contentView()->drawPng();
    if (!png) return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG");
  }

  std::unique_ptr<QtApplication> application;
  StatusWindow built;
};

// Every text stands at least 4.5:1 against what it is drawn on and the spinner at least 3:1, in
// every look and every phase; 7:1 and 4.5:1 in high contrast. The first snapshot counts too:
// it is taken before the window has ever been active.
struct Look {
  const char* name;
  void (*set)(DesktopSettings&);
  bool highContrast;
  const char* style = nullptr;  // a widget style the user chose (QT_STYLE_OVERRIDE)
};

class LookContrastTest : public LookTest, public ::testing::WithParamInterface<Look> {};

TEST_P(LookContrastTest, EveryTextAndTheSpinnerStandOutFromTheirGround) {
  if (const char* style = GetParam().style) {
    if (!QStyleFactory::keys().contains(QLatin1String(style), Qt::CaseInsensitive)) {
      GTEST_SKIP() << style << " is not installed (adwaita-qt6)";
    }
    qputenv("QT_STYLE_OVERRIDE", style);
  }
  start([set = GetParam().set] { return gnomeWith(set); });
  qunsetenv("QT_STYLE_OVERRIDE");
  const double text = GetParam().highContrast ? 7 : 4.5;
  const double graphic = GetParam().highContrast ? 4.5 : 3;
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    const QImage snapshot = show(phase);
    ASSERT_FALSE(snapshot.isNull());
    const Measured measured = measure(snapshot, 1);
    SCOPED_TRACE(measured.describe());
    // The figures, for docs/accessibility.md: --gtest_output=xml:FILE keeps them.
    RecordProperty(phase.name, measured.describe());
    ASSERT_EQ(measured.bands, phase.closable ? 4 : 3);
    EXPECT_GE(measured.heading, text);
    EXPECT_GE(measured.detail, text);
    EXPECT_GE(measured.elapsed, text);
    EXPECT_GE(measured.spinnerFaintest, graphic);
    if (phase.closable) {
      EXPECT_GE(measured.button, text);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Looks, LookContrastTest,
    ::testing::Values(
        Look{"light", nullptr, false}, Look{"dark", [](DesktopSettings& s) { s.colorScheme = "prefer-dark"; }, false},
        Look{"highContrast", [](DesktopSettings& s) { s.highContrast = true; }, true},
        Look{"highContrastDark",
             [](DesktopSettings& s) {
               s.highContrast = true;
               s.colorScheme = "prefer-dark";
             },
             true},
        // adwaita-qt6's styles, where the user chooses them.
        Look{"adwaitaQt", nullptr, false, "Adwaita"},
        Look{"adwaitaQtDark", [](DesktopSettings& s) { s.colorScheme = "prefer-dark"; }, false, "Adwaita-Dark"},
        // Qt's own look, on a desktop whose colours the program does not choose.
        Look{"otherDesktop", [](DesktopSettings& s) { s.desktop = DesktopSettings::Desktop::other; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookTest, TheWindowAndEverythingInItGrowWithTheDesktopsTextSize) {
  for (const double factor : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(factor);
    start([factor] {
      DesktopSettings settings = gnomeWith(nullptr);
      settings.textScalingFactor = factor;
      return settings;
    });
    const QImage snapshot = show(phases[2]);
    ASSERT_FALSE(snapshot.isNull());
    // (The offscreen platform's screen is 800 x 600: at twice the size the window keeps to it.)
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_EQ(snapshot.size(), (QSize(500, 230) * factor).boundedTo(screen));
    const Measured measured = measure(snapshot, factor);
    EXPECT_EQ(measured.bands, 4) << "something is missing or cut: " << measured.describe();
    EXPECT_GE(label(built.heading)->font().pixelSize(), std::lround(20 * factor));
    EXPECT_EQ(dynamic_cast<QtSpinner&>(*built.spinner).spinner()->sizeHint(), QSize(32, 32) * factor);
    QPushButton* button = dynamic_cast<QtButton&>(*built.button).button();
    EXPECT_GE(button->geometry().bottom(), 0);
    EXPECT_LE(button->mapTo(built.widget(), button->rect().bottomRight()).y(), built.widget()->height())
        << "the button leaves the window";
  }
}

TEST_F(LookTest, AChangeOfTextSizeWhileTheWindowIsOpenIsFollowed) {
  auto factor = std::make_shared<double>(1.0);
  start([factor] {
    DesktopSettings settings = gnomeWith(nullptr);
    settings.textScalingFactor = *factor;
    return settings;
  });
  show(phases[1]);
  EXPECT_EQ(built.widget()->size(), QSize(500, 230));
  *factor = 1.5;
  application->look().refresh();
  EXPECT_EQ(built.widget()->size(), QSize(750, 345));
  EXPECT_EQ(label(built.detail)->font().pixelSize(), 21);
}

TEST_F(LookTest, AChangeToDarkOrHighContrastWhileTheWindowIsOpenIsFollowed) {
  auto set = std::make_shared<void (*)(DesktopSettings&)>(nullptr);
  start([set] { return gnomeWith(*set); });
  const QImage light = show(phases[2]);
  ASSERT_FALSE(light.isNull());
  EXPECT_GT(light.pixelColor(2, 2).lightness(), 200);

  *set = [](DesktopSettings& s) { s.colorScheme = "prefer-dark"; };
  application->look().refresh();
  const QImage dark = show(phases[2]);
  EXPECT_LT(dark.pixelColor(2, 2).lightness(), 80) << "the window stayed light";
  EXPECT_GE(measure(dark, 1).elapsed, 4.5);

  *set = [](DesktopSettings& s) { s.highContrast = true; };
  application->look().refresh();
  const QImage contrast = show(phases[2]);
  EXPECT_EQ(contrast.pixelColor(2, 2), QColor(Qt::white));
  const Measured measured = measure(contrast, 1);
  EXPECT_GE(measured.elapsed, 7) << measured.describe();
  EXPECT_GE(measured.spinnerFaintest, 4.5) << measured.describe();
}

// On a screen too small for the window at three times the text size, the window keeps to the
// screen: the detail shows fewer lines where it must, and the heading and the button stay whole
// inside. Three times on a 1366 x 768 screen: Qt's own scaling by Xft.dpi 288 on X11 (a device
// pixel ratio of 3, and so 455 x 256 of Qt's pixels), and GNOME's largest text scaling factor.
TEST_F(LookTest, AtThreeTimesTheTextSizeTheWindowStaysOnASmallScreen) {
  const struct {
    const char* name;
    int width, height;  // the screen in Qt's pixels
    int ratio;
    double textScalingFactor;
  } cases[] = {
      {"X11 at 288 dpi", 455, 256, 3, 1},
      {"GNOME's text scaled 3 times", 1366, 768, 1, 3},
  };
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvandale::test_support::TempDir dir;
    orvandale::test_support::writeFile(
        dir / "screen.json", QStringLiteral(R"({"screens":[{"name":"small","x":0,"y":0,"width":%1,"height":%2,)"
                                            R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":%3}]})")
                                 .arg(c.width)
                                 .arg(c.height)
                                 .arg(c.ratio)
                                 .toStdString());
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QByteArray::fromStdString((dir / "screen.json").string()));
    start([factor = c.textScalingFactor] {
      DesktopSettings settings = gnomeWith(nullptr);
      settings.textScalingFactor = factor;
      return settings;
    });
    built.heading->setText(texts::attentionHeading());
    built.detail->setText(texts::longWaitDetail());
    built.button->setHidden(false);
    built.window->makeKeyAndOrderFront();
    built.window->displayIfNeeded();
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    ASSERT_EQ(screen, QSize(c.width, c.height));
    QWidget* window = built.widget();
    EXPECT_LE(window->width(), screen.width());
    EXPECT_LE(window->height(), screen.height());
    QPushButton* button = dynamic_cast<QtButton&>(*built.button).button();
    const QRect buttonInWindow(button->mapTo(window, QPoint(0, 0)), button->size());
    EXPECT_TRUE(window->rect().contains(buttonInWindow)) << "the button is cut";
    EXPECT_GE(button->height(), button->sizeHint().height()) << "the button is squeezed";
    ElidingLabel* heading = label(built.heading);
    EXPECT_GE(heading->width(), heading->sizeHint().width()) << "the heading is cut";
    ElidingLabel* detail = label(built.detail);
    const QRect detailInWindow(detail->mapTo(window, QPoint(0, 0)), detail->size());
    EXPECT_TRUE(window->rect().contains(detailInWindow)) << "the detail leaves the window";
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width())) << "the detail's last line is cut";
    EXPECT_GE(test_support::shownLines(*detail, detail->width()).size(), 1);
  }
  qputenv("QT_QPA_PLATFORM", platform);
}

TEST_F(LookTest, UnderReducedMotionTheSpinnerStandsStillAndStaysBusy) {
  auto reduced = std::make_shared<bool>(true);
  start([reduced] {
    DesktopSettings settings = gnomeWith(nullptr);
    settings.enableAnimations = !*reduced;
    return settings;
  });
  show(phases[1]);
  SpinnerWidget* spinner = dynamic_cast<QtSpinner&>(*built.spinner).spinner();
  EXPECT_TRUE(spinner->isAnimating()) << "the update is still under way";
  EXPECT_FALSE(spinner->isTurning());
  const QImage still = spinner->grab().toImage();
  QTest::qWait(300);
  EXPECT_EQ(spinner->grab().toImage(), still);

  *reduced = false;
  application->look().refresh();
  EXPECT_TRUE(spinner->isTurning()) << "motion allowed again while the window is open";
}

// GNOME's settings are read again whenever dconf writes its store, also once dconf has made its
// folder for the first time while the window was open.
TEST_F(LookTest, GnomesStoreIsWatchedFromItsFirstWrite) {
  orvandale::test_support::TempDir config;
  const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
  const QByteArray previousDesktop = qgetenv("XDG_CURRENT_DESKTOP");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
  qputenv("XDG_CURRENT_DESKTOP", "GNOME");
  auto reads = std::make_shared<int>(0);
  start([reads] {
    ++*reads;
    return gnomeWith(nullptr);
  });
  const auto readAgain = [&](const std::string& file) {
    const int before = *reads;
    orvandale::test_support::writeFile(config / file, "written");
    return QTest::qWaitFor([&] { return *reads > before; }, 5000);
  };
  std::filesystem::create_directories(config / "dconf");
  EXPECT_TRUE(readAgain("dconf/user")) << "dconf's first write";
  EXPECT_TRUE(readAgain("dconf/user.new")) << "a later write into dconf's folder";
  qputenv("XDG_CONFIG_HOME", previousConfig);
  qputenv("XDG_CURRENT_DESKTOP", previousDesktop);
}

TEST_F(LookTest, ASnapshotRecordsItsPixelRatioAsItsResolution) {
  start([] { return gnomeWith(nullptr); });
  const QImage snapshot = show(phases[1]);
  const double dotsPerInch = snapshot.dotsPerMeterX() * 0.0254;
  EXPECT_NEAR(dotsPerInch, 96 * built.widget()->devicePixelRatioF(), 0.5);
  EXPECT_EQ(snapshot.dotsPerMeterX(), snapshot.dotsPerMeterY());
}

}  // namespace
}  // namespace orvandale::ui::qt
