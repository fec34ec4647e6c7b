#pragma once

// What the status window tells assistive technology, through Qt's accessibility API (which Qt
// speaks on Linux as AT-SPI): our own widgets bring accessible interfaces that say what a stock
// Qt widget would say, and more where it helps a screen-reader user follow an update.
//
// How a label reads follows from the role the window gives it (ui::TextRole):
// - the heading has the role heading;
// - a supplementary label (the elapsed time) is readable on demand through its Text interface,
//   but it has no name, sends no event and is never announced;
// - every other label is plain text (role label), its name and Text interface its text;
// - the spinner is an indeterminate progress bar, busy while its animation runs;
// - each change of the heading is announced once the event that made it has been handled: the
//   heading alone while the window's spinner turns (politely, from Qt 6.8), and the heading with
//   the window's plain text as soon as the spinner has stopped (assertively: the update needs
//   the user). Qt 6.8 and later announce through QAccessibleAnnouncementEvent; before it, a
//   notification object is shown in the window.

#include <QtGlobal>

class QAccessibleInterface;
class QWidget;

namespace orvandale::ui::qt {

class ElidingLabel;

/// Makes Qt describe the window's own widgets through the interfaces above. Once per
/// application object, after it exists; further calls change nothing. The widgets send their
/// own events of a changed text or busy state.
void installAccessibility();

/// Announces the change of `heading` (a label's `headingChanged`) once the event being handled
/// is done, from the window that holds it.
void announceHeadingChange(const ElidingLabel& heading);

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
/// The notification a window shows now, while it shows one; null otherwise.
QAccessibleInterface* currentAnnouncement(const QWidget& window);
#endif

}  // namespace orvandale::ui::qt
