#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "exchange/json_record.h"

namespace orvandale::exchange {

/// What ready.json tells the updater once the window is on screen.
struct Ready {
  std::int64_t pid = 0;       // the program's process id
  std::int64_t windowId = 0;  // the window system's number for the window; 0 where it has none

  bool operator==(const Ready&) const = default;
};

/// The members of ready.json for `ready`: the integers "pid" and "windowId".
JsonRecord readyRecord(const Ready& ready);

/// What the bytes of a ready.json carry: one JSON text holding an object of exactly the
/// integers "pid" and "windowId"; otherwise nothing.
std::optional<Ready> parseReady(std::string_view bytes);

}  // namespace orvandale::exchange
