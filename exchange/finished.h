#pragma once

#include "exchange/receipt.h"

namespace orvandale::exchange {

/// The members of finished.json, the program's answer to the update's end: "phase" is
/// "complete".
Receipt finishedReceipt();

}  // namespace orvandale::exchange
