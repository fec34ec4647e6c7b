#pragma once

#include <optional>

#include "exchange/display.h"
#include "exchange/receipt.h"

namespace orvandale::progress {

/// Whether a poll that shows `shown` publishes it, `published` being what the last display.json
/// put in place said (nothing before the first): when the phase or the close permission
/// differs. A text that changes within one phase and permission (a new error message, the
/// long-wait text once closing is allowed already) waits for the next publication.
bool differsFromPublished(const std::optional<exchange::Display>& published, const exchange::Display& shown);

/// The content of finished.json: the update is complete.
exchange::Receipt finishedRecord();

}  // namespace orvandale::progress
