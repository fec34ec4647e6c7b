#pragma once

namespace orvandale::ui::qt {

/// The key of the title bar that Qt's Wayland client draws for the program's windows when the
/// compositor draws none (QT_WAYLAND_DECORATION): the header bar of GNOME's own dialogs. It is
/// built into the program, so no other Qt program sees it.
extern const char headerBarDecorationKey[];

}  // namespace orvandale::ui::qt
