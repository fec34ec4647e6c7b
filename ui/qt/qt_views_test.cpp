// The Qt toolkit layer against Qt itself, on the offscreen platform: what each operation
// leaves in the widgets.

#include <gtest/gtest.h>

#include <algorithm>

#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "tests/support/counting_delegate.h"
#include "tests/support/qt_status_window.h"
#include "ui/qt/contrast.h"
#include "ui/qt/qt_application.h"
#include "ui/qt/qt_views.h"
#include "ui/qt/qt_window.h"

namespace orvandale::ui::qt {
namespace {

using Delegate = orvandale::test_support::CountingDelegate;

// Long enough that, at a width of 444 and a regular 14-pixel font, it needs more than three lines.
// The wrapping test asserts this before relying on it, and the status window uses it as its
// detail.
constexpr const char* longText =
    "This is taking longer than expected. You can keep waiting or close this status window. Closing it does not "
    "cancel the update. And then some more words, so that three lines cannot hold all of it at this width at all.";

// Each test gets a fresh QtApplication. TearDown destroys it before the next test makes its own,
// so no two tests share an application.
class QtViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = std::make_unique<QtApplication>("qt_tests");
    // Accessory policy: the first test expects the window to offer no context menu, which QtWindow
    // sets only for an accessory's window.
    application->setActivationPolicy(ActivationPolicy::accessory);
  }
  void TearDown() override { application.reset(); }

  // Runs the event loop for `milliseconds`.
  static void spin(int milliseconds) { QTest::qWait(milliseconds); }

  std::unique_ptr<QtApplication> application;
};

// QtWindow adds one hint per WindowStyle field on top of CustomizeWindowHint, which drops Qt's
// default hints, so no maximise button appears.
TEST_F(QtViewsTest, WindowHasAFixedContentAreaAndTheTitleBarOfItsStyle) {
  auto window = application->makeWindow(500, 230, WindowStyle{true, true, true});
  auto& qtWindow = dynamic_cast<QtWindow&>(*window);
  QWidget* widget = qtWindow.widget();
  // setTitle takes UTF-8, so the escaped bytes must arrive as the single character compared on the
  // next line.
  window->setTitle("Updating Orvandale to 4.1 \xe2\x80\xa6");

  EXPECT_EQ(widget->windowTitle(), QString::fromUtf8("Updating Orvandale to 4.1 …"));
  EXPECT_EQ(widget->size(), QSize(500, 230));
  EXPECT_EQ(widget->minimumSize(), QSize(500, 230));
  EXPECT_EQ(widget->maximumSize(), QSize(500, 230));
  const Qt::WindowFlags flags = widget->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(widget->contextMenuPolicy(), Qt::NoContextMenu);
  // A window made by the application stays hidden until makeKeyAndOrderFront shows it.
  EXPECT_FALSE(widget->isVisible());
  EXPECT_NE(window->contentView(), nullptr);

  window->center();
  window->makeKeyAndOrderFront();
  EXPECT_TRUE(widget->isVisible());
  window->displayIfNeeded();
  // windowNumber returns 0 on Wayland; on the offscreen platform used here it is the widget's
  // winId, which is non-zero.
  EXPECT_NE(window->windowNumber(), 0);
  EXPECT_EQ(window->windowNumber(), static_cast<std::int64_t>(widget->winId()));
}

// The icon the window carries has the sizes a title bar and a task switcher draw, and twice
// those on a screen of twice the pixels; never more than the screen asks for.
TEST_F(QtViewsTest, TheProgramsIconHasTheSizesTheScreenAsksFor) {
  // availableSizes promises no order, so the widths are sorted before they are compared with the
  // expected lists.
  const auto sizes = [](qreal ratio) {
    QList<int> sides;
    for (const QSize size : programIcon(ratio).availableSizes()) sides.append(size.width());
    std::sort(sides.begin(), sides.end());
    return sides;
  };
  EXPECT_EQ(sizes(1), (QList<int>{16, 22, 32, 48}));
  EXPECT_EQ(sizes(2), (QList<int>{16, 22, 32, 48, 64, 96}));
}

TEST_F(QtViewsTest, LabelsKeepTheirTextFontAndColour) {
  // makeLabel gives a single-line label and makeWrappingLabel a wrapping one, as isWrapping
  // confirms below.
  auto heading = application->makeLabel("Preparing update…");
  auto detail = application->makeWrappingLabel("x");
  heading->setFont(Font{Font::Weight::bold, 20});
  detail->setFont(Font{Font::Weight::regular, 14});
  detail->setTextColor(TextColor::secondaryLabel);
  // Markup characters and an escaped é: the label must show them as plain text, tags and all,
  // which the last check of this test reads back.
  detail->setText("<b>not markup</b> \xc3\xa9");

  ElidingLabel* headingLabel = dynamic_cast<QtLabel&>(*heading).label();
  ElidingLabel* detailLabel = dynamic_cast<QtLabel&>(*detail).label();
  EXPECT_EQ(heading->text(), "Preparing update…");
  EXPECT_EQ(headingLabel->text(), QString::fromUtf8("Preparing update…"));
  EXPECT_FALSE(headingLabel->isWrapping());
  EXPECT_EQ(headingLabel->font().pixelSize(), 20);
  EXPECT_TRUE(headingLabel->font().bold());
  EXPECT_EQ(detailLabel->font().pixelSize(), 14);
  EXPECT_FALSE(detailLabel->font().bold());
  EXPECT_TRUE(detailLabel->isWrapping());
  // Secondary text is drawn in a softer shade than the text's colour; other text in that colour.
  const auto ink = [](ElidingLabel* label) {
    // Qt's heightForWidth returns -1 when a widget's height does not depend on its width, so the
    // size hint's height is used then. The highest contrast of any drawn pixel against the window
    // colour starts at 1, the lowest any contrast ratio can be.
    label->resize(444, label->heightForWidth(444) > 0 ? label->heightForWidth(444) : label->sizeHint().height());
    const QImage drawn = label->grab().toImage();
    const QColor ground = label->palette().color(QPalette::Window);
    double most = 1;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) most = std::max(most, contrastRatio(drawn.pixelColor(x, y), ground));
    }
    return most;
  };
  // The palette's own text contrast. The heading's ink must lie within 0.5 of it, and the
  // secondary detail's ink at least 2 below it yet still 4.5 or more.
  const double text = contrastRatio(headingLabel->palette().color(QPalette::WindowText),
                                    headingLabel->palette().color(QPalette::Window));
  EXPECT_NEAR(ink(headingLabel), text, 0.5);
  EXPECT_LT(ink(detailLabel), text - 2);
  EXPECT_GE(ink(detailLabel), 4.5);
  EXPECT_EQ(detail->text(), "<b>not markup</b> \xc3\xa9");
  EXPECT_EQ(test_support::shownLines(*detailLabel, 444), QStringList{QString::fromUtf8("<b>not markup</b> é")});
}

TEST_F(QtViewsTest, AWrappingLabelShowsAtMostItsLinesAndElidesTheLast) {
  auto detail = application->makeWrappingLabel(longText);
  detail->setFont(Font{Font::Weight::regular, 14});
  ElidingLabel* label = dynamic_cast<QtLabel&>(*detail).label();

  // shownLines gives each line as the label lays it out at the given width, so the capped and
  // uncapped layouts can be compared line by line.
  const QStringList unlimited = test_support::shownLines(*label, 444);
  ASSERT_GT(unlimited.size(), 3) << "the text must need more than three lines for this test";
  detail->setMaximumNumberOfLines(3);
  const QStringList shown = test_support::shownLines(*label, 444);
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(shown[0], unlimited[0]);
  // The last shown line ends in U+2026, the ellipsis that replaces the text that does not fit.
  EXPECT_TRUE(shown[2].endsWith(QChar(0x2026))) << shown[2].toStdString();
  const QFontMetrics metrics(label->font());
  for (const QString& line : shown) EXPECT_LE(metrics.horizontalAdvance(line), 444) << line.toStdString();
  EXPECT_GT(label->lineHeight(), metrics.height());
  // lineHeight exceeds the font's own height, so three lines take exactly three line heights, not
  // three font heights.
  EXPECT_EQ(label->heightForWidth(444), 3 * label->lineHeight());

  detail->setText("Short.");
  EXPECT_EQ(test_support::shownLines(*label, 444), QStringList{"Short."});
  detail->setText("");
  // An empty text still reserves one line, so the layout around it does not jump when text
  // arrives.
  EXPECT_EQ(label->heightForWidth(444), label->lineHeight()) << "an empty label keeps one line's height";

  // A text far longer than anything three lines can show is laid out in no time.
  detail->setText(std::string(20 * 1024 * 1024, 'w'));
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(test_support::shownLines(*label, 444).size(), 3);
  EXPECT_LT(clock.elapsed(), 2000);
}

// SpinnerWidget turns only while it is animating, shown, its window exposed, and not still.
// startAnimation returns early unless the spinner is indeterminate.
TEST_F(QtViewsTest, SpinnerTurnsOnlyWhileAnimatingAndSeen) {
  auto window = application->makeWindow(500, 230, {});
  auto spinner = application->makeSpinner();
  SpinnerWidget* widget = dynamic_cast<QtSpinner&>(*spinner).spinner();
  window->contentView()->addSubview(spinner);

  spinner->startAnimation();
  EXPECT_FALSE(widget->isAnimating()) << "a determinate indicator does not animate";
  spinner->setIndeterminate(true);
  spinner->startAnimation();
  EXPECT_TRUE(widget->isAnimating());
  // The window has not been shown yet, so the widget has had no show event and onScreen_ is still
  // false.
  EXPECT_FALSE(widget->isTurning()) << "off screen it does not repaint";
  // At scale 1 the size hint is wheelSize on each side.
  EXPECT_EQ(widget->sizeHint(), QSize(32, 32));

  window->makeKeyAndOrderFront();
  QWidget* shown = dynamic_cast<QtWindow&>(*window).widget();
  // Exposure reaches the spinner only through its event filter on the window handle, so the test
  // waits for the window to be exposed before checking.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
  EXPECT_TRUE(widget->isTurning());
  spinner->stopAnimation();
  EXPECT_FALSE(widget->isTurning());
  spinner->startAnimation();
  EXPECT_TRUE(widget->isTurning());

  // Minimising sends the widget a hide event, which clears onScreen_; processEvents delivers it.
  shown->showMinimized();
  QCoreApplication::processEvents();
  EXPECT_FALSE(widget->isTurning()) << "a minimised window's spinner turns";
  shown->showNormal();
  QCoreApplication::processEvents();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
  EXPECT_TRUE(widget->isTurning());

  // Hiding the window delivers the hide events at once, so no event processing is needed before
  // the check.
  shown->hide();
  EXPECT_FALSE(widget->isTurning());
}

TEST_F(QtViewsTest, ColumnPinnedToTheEdgesKeepsEachViewAtItsOwnWidth) {
  // The window as the program builds it, with its close button shown.
  test_support::StatusWindow built = test_support::buildStatusWindow(*application, "Installing update…", longText);
  auto& [window, spinner, heading, detail, elapsed, button] = built;
  button->setHidden(false);
  ContentView& content = *window->contentView();
  window->makeKeyAndOrderFront();
  settleLayouts(built.widget());

  QWidget* columnWidget = widgetOf(*detail)->parentWidget();
  QWidget* rowWidget = widgetOf(*spinner)->parentWidget();
  ASSERT_EQ(widgetOf(*heading)->parentWidget(), rowWidget) << "the spinner and the heading share a row";
  ASSERT_EQ(rowWidget->parentWidget(), columnWidget) << "the row stands in the column";
  // The column stands at the margins the content view computes from its edge constraints. The
  // stretch after it takes the remaining height, so the column is only as tall as its contents.
  EXPECT_EQ(columnWidget->geometry().topLeft(), QPoint(28, 26));
  EXPECT_EQ(columnWidget->width(), 444);
  EXPECT_LT(columnWidget->height(), 230 - 26) << "the column is as tall as its contents, not pinned to the bottom";

  QWidget* buttonWidget = widgetOf(*button);
  QWidget* detailWidget = widgetOf(*detail);
  EXPECT_TRUE(buttonWidget->isVisible());
  EXPECT_EQ(buttonWidget->x(), 0);
  EXPECT_LT(buttonWidget->width(), 200) << "the button keeps its own width";
  EXPECT_EQ(detailWidget->x(), 0);
  EXPECT_EQ(detailWidget->width(), 444) << "a long detail takes the column's width";
  EXPECT_EQ(detailWidget->height(), 3 * dynamic_cast<QtLabel&>(*detail).label()->lineHeight());
  // QRect's bottom and right are inclusive, hence the +1. The 16 is the column's spacing between
  // the row and the detail; the 14 on the next line is the row's spacing between spinner and
  // heading.
  EXPECT_EQ(detailWidget->y(), rowWidget->geometry().bottom() + 1 + 16);
  EXPECT_EQ(widgetOf(*heading)->x(), widgetOf(*spinner)->geometry().right() + 1 + 14);

  // A drawing right after a text change shows the new layout, not the one before.
  detail->setText("One line.");
  // drawPng settles the layouts before grabbing, so the geometry read right after it already
  // reflects the new text.
  ASSERT_TRUE(content.drawPng().has_value());
  EXPECT_EQ(detailWidget->height(), dynamic_cast<QtLabel&>(*detail).label()->lineHeight());
  detail->setText(longText);
  ASSERT_TRUE(content.drawPng().has_value());
  EXPECT_EQ(detailWidget->height(), 3 * dynamic_cast<QtLabel&>(*detail).label()->lineHeight());

  // A hidden button takes no room, and the column shrinks by its height and spacing.
  const int withButton = columnWidget->height();
  button->setHidden(true);
  settleLayouts(dynamic_cast<QtWindow&>(*window).widget());
  EXPECT_FALSE(buttonWidget->isVisible());
  // A box layout skips hidden widgets, so the column loses the button's height plus one 16-pixel
  // spacing.
  EXPECT_EQ(columnWidget->height(), withButton - buttonWidget->height() - 16);
}

TEST_F(QtViewsTest, HiddenBeforeBeingPlacedStaysHiddenWhenTheWindowShows) {
  auto window = application->makeWindow(500, 230, {});
  auto button = application->makeButton("Close status");
  auto label = application->makeLabel("x");
  button->setHidden(true);
  auto column = application->makeStackView({label, button});
  column->setOrientation(Orientation::vertical);
  window->contentView()->addSubview(column);
  window->makeKeyAndOrderFront();
  // Showing the window shows its children except those explicitly hidden, and the button was
  // hidden before it was placed.
  EXPECT_TRUE(widgetOf(*label)->isVisible());
  EXPECT_FALSE(widgetOf(*button)->isVisible());
  button->setHidden(false);
  EXPECT_TRUE(widgetOf(*button)->isVisible());
}

TEST_F(QtViewsTest, DrawsTheContentIntoAPngOfItsSize) {
  auto window = application->makeWindow(500, 230, {});
  auto label = application->makeLabel("Snapshot");
  window->contentView()->addSubview(label);
  window->makeKeyAndOrderFront();
  const std::optional<std::string> png = window->contentView()->drawPng();
  ASSERT_TRUE(png.has_value());
  ASSERT_GE(png->size(), 8u);
  // The first eight bytes must be the standard PNG file signature.
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  QImage image;
  ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG"));
  // Decoding the image must give the content area's size of 500 by 230.
  EXPECT_EQ(image.size(), QSize(500, 230));
}

TEST_F(QtViewsTest, ButtonRunsItsActionOnClick) {
  auto button = application->makeButton("Close status");
  int clicks = 0;
  button->setAction([&clicks] { ++clicks; });
  QPushButton* widget = dynamic_cast<QtButton&>(*button).button();
  EXPECT_EQ(widget->text(), "Close status");
  // click() emits clicked synchronously, so the action has run exactly once by the next line.
  widget->click();
  EXPECT_EQ(clicks, 1);
  button->setHidden(true);
  EXPECT_TRUE(widget->isHidden());
}

TEST_F(QtViewsTest, CloseAsksTheDelegateAndARefusalKeepsTheWindow) {
  auto window = application->makeWindow(500, 230, {});
  auto delegate = std::make_shared<Delegate>();
  window->setDelegate(delegate);
  window->setReleasedWhenClosed(false);
  window->makeKeyAndOrderFront();
  QWidget* widget = dynamic_cast<QtWindow&>(*window).widget();

  // close() sends a close event. WindowWidget asks shouldClose_, which checks the gate and then
  // the delegate; a refusal ignores the event, so close() returns false and windowWillClose is
  // never called.
  EXPECT_FALSE(widget->close());
  EXPECT_EQ(delegate->asked, 1);
  EXPECT_EQ(delegate->closed, 0);
  EXPECT_TRUE(widget->isVisible());

  delegate->allow = true;
  EXPECT_TRUE(widget->close());
  EXPECT_EQ(delegate->closed, 1);
  EXPECT_FALSE(widget->isVisible());
  // setReleasedWhenClosed does nothing, and the QtWindow still owns the same widget after it
  // closes.
  EXPECT_EQ(dynamic_cast<QtWindow&>(*window).widget(), widget) << "not released when closed";
}

TEST_F(QtViewsTest, RunLaunchesFromTheLoopAndTerminateEndsItAndEveryCallback) {
  auto delegate = std::make_shared<Delegate>();
  int fired = 0;
  // Declared outside the launch callback so the timer outlives it and keeps firing until
  // termination.
  std::unique_ptr<Timer> timer;
  auto button = application->makeButton("b");
  int clicks = 0;
  button->setAction([&clicks] { ++clicks; });
  // The timer is scheduled from the launch callback, so run() must deliver the launch from inside
  // its event loop; the third tick terminates it.
  delegate->onLaunch = [&] {
    timer = application->scheduleRepeatingTimer(std::chrono::milliseconds(5), [&] {
      if (++fired == 3) application->terminate();
    });
  };
  application->setDelegate(delegate);
  application->run();  // returns only through terminate

  EXPECT_EQ(delegate->launched, 1);
  EXPECT_EQ(fired, 3);
  // Spinning for 50 ms gives a surviving timer or a click handler the chance to reach the program,
  // which termination must have stopped.
  spin(50);
  EXPECT_EQ(fired, 3) << "a timer fired after termination";
  dynamic_cast<QtButton&>(*button).button()->click();
  EXPECT_EQ(clicks, 0) << "a click reached the program after termination";
}

}  // namespace
}  // namespace orvandale::ui::qt
