#pragma once

#include <optional>
#include <string>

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

}  // namespace orvandale::ui::qt
