#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvandale::ui::qt {

/// A string key of GNOME's settings, read from GSettings' own store (dconf's database file),
/// never from a desktop service; empty when the schema or the key is missing, as on a desktop
/// without GNOME's schemas, or when GIO is not installed. GIO is loaded on the first call
/// only, so a session that never asks (any desktop but GNOME) pays nothing for it at start.
std::string gnomeSetting(const char* schema, const char* key);

/// A Boolean or a floating-point key of GNOME's settings, read as `gnomeSetting` reads a
/// string; nothing when the schema or the key is missing or the key has another type.
std::optional<bool> gnomeBoolean(const char* schema, const char* key);
std::optional<double> gnomeNumber(const char* schema, const char* key);

/// GNOME's button layout ("appmenu:minimize,close"): the names on each side of a title bar, in
/// order from the left; names the title bar does not know are kept, as GNOME keeps them.
struct ButtonLayout {
  std::vector<std::string> left;
  std::vector<std::string> right;
  /// Whether either side names `button` (a whole name: "maximized" is not "maximize").
  bool names(std::string_view button) const;
};

/// The layout `setting` gives: GNOME's own (close alone, on the right) when it is empty.
ButtonLayout buttonLayoutOf(std::string_view setting);

/// The user's button layout, from `org.gnome.desktop.wm.preferences button-layout`.
ButtonLayout gnomeButtonLayout();

}  // namespace orvandale::ui::qt
