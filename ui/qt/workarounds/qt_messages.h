#pragma once

// What Qt prints, and what the program is told when Qt reports that it cannot go on.

namespace orvandale::ui::qt {

/// Told, on whatever thread Qt reports it, that Qt cannot go on: a fatal message (such as no
/// display to open), or the display gone (the X server or the Wayland compositor ended its
/// connection, which Qt reports just before it ends the process itself). `windowWasShown`
/// says whether the status window had been shown by then. It must end the process.
using QtEnded = void (*)(bool windowWasShown);

/// Drops every message Qt would print, and hands a fatal one or the loss of the display to
/// `ended`. Install it before the application object is made.
void silenceQtMessages(QtEnded ended);

/// The status window is on screen from now on.
void windowShown();

}  // namespace orvandale::ui::qt
