#pragma once

// The fonts the window draws with, chosen and read as early as they can be.

namespace orvandale::ui::qt::fonts {

/// Starts reading the font configuration on a thread of its own, so that the first layout finds
/// it read. Call after the program's last change to its environment, before the application
/// object is made.
void startReadingConfiguration();

/// Where the desktop's font lacks some letters of the user's language (in the Arabic script),
/// draws the window's texts in the font fontconfig finds for the whole language, so that no word
/// comes apart between two fonts. Call once the application object exists.
void preferAFontOfTheWholeLanguage();

}  // namespace orvandale::ui::qt::fonts
