#pragma once

#include "exchange/json_record.h"

namespace orvandale::exchange {

/// The members of finished.json, the program's answer to the update's end: "phase" is
/// "complete".
JsonRecord finishedRecord();

}  // namespace orvandale::exchange
