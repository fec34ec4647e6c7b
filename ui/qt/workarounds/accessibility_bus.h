#pragma once

#include <chrono>

namespace orvandale::ui::qt {

// Qt's AT-SPI bridge talks to the accessibility bus from the main thread and waits there for
// answers: connecting to the bus (without a time limit), and asking the registry for its
// listeners (at start and whenever a screen reader registers or drops one; the D-Bus default
// of 25 s). A stopped bus daemon or registry then holds up every poll. These two guards keep
// the program's own work from waiting on them; while the bus answers they change nothing.

/// How long the accessibility bus may take to answer before it counts as hung: at start, where
/// the answer decides for the whole run, and while the main thread is already held up.
inline constexpr std::chrono::milliseconds accessibilityStartLimit{600};
inline constexpr std::chrono::milliseconds accessibilityHeldUpLimit{250};

/// Before the application object is made: finds the session's accessibility bus as Qt will
/// (AT_SPI_BUS_ADDRESS, else org.a11y.Bus on the session bus) and asks its daemon and its
/// registry for an answer. If one of them does not answer in time, Qt's bridge is given an
/// address it cannot connect to, so it never waits on that bus; a screen reader then gets
/// nothing from this program, as it could get nothing from a bus that does not answer.
void guardAccessibilityBusAtStart();

/// On any thread, while the main thread is held up: asks the bus again, and if it does not
/// answer in time, cuts Qt's connection to it (the socket is shut down), so that the call Qt
/// waits in fails at once. Accessibility is then off for the rest of the run. Changes nothing
/// when the bus answers, or when no bus was found at start.
void cutAccessibilityBusIfHung();

}  // namespace orvandale::ui::qt
