/*
 * Builds the single "phase" member of finished.json from the shared completePhase constant.
 */
#include "exchange/finished.h"

#include <string>

#include "exchange/status.h"

namespace orvandale::exchange {

JsonRecord finishedRecord() { return {{"phase", std::string(completePhase)}}; }

}  // namespace orvandale::exchange
