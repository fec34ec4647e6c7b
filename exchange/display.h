#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "exchange/json_record.h"

namespace orvandale::exchange {

/// What the window shows at a publication, as display.json tells it to the updater.
struct Display {
  std::string phase;    // the phase as status.json gave it, or "preparing" without one
  std::string heading;  // the heading's text
  std::string detail;   // the detail's text
  bool canClose = false;

  bool operator==(const Display&) const = default;
};

/// The members of display.json for `display`: "phase", "heading", "detail" and "canClose".
JsonRecord displayRecord(const Display& display);

/// The display that the bytes of a display.json carry: one JSON text holding an object of
/// exactly the strings "phase", "heading" and "detail" and the boolean "canClose", and nothing
/// else; otherwise nothing.
std::optional<Display> parseDisplay(std::string_view bytes);

}  // namespace orvandale::exchange
