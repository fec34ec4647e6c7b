#pragma once

// What Qt prints, and how the program ends when Qt reports its display gone.

namespace orvandale::ui::qt {

/// Drops every message Qt would print. A fatal one before the window is shown (such as no
/// display to open) ends the process at once as one that cannot start, before anything is
/// shown or written. Losing the display (the X server or the Wayland compositor ended its
/// connection), which Qt reports just before it ends the process itself, and a fatal message
/// once the window is shown end it as one whose display went away instead, after the write in
/// progress on any thread, so that no temporary file is left. Install it before the
/// application object is made.
void silenceQtMessages();

/// The status window is on screen from now on.
void windowShown();

}  // namespace orvandale::ui::qt
