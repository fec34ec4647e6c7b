#pragma once

#include <optional>

#include "exchange/display.h"

namespace orvandale::progress {

/// Whether a poll that shows `shown` publishes it, `published` being what the last display.json
/// put in place said (nothing before the first): when the phase or the close permission
/// differs. A text that changes within one phase and permission (a new error message, the
/// long-wait text once closing is allowed already) waits for the next publication.
bool differsFromPublished(const std::optional<exchange::Display>& published, const exchange::Display& shown);

}  // namespace orvandale::progress
