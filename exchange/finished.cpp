#include "exchange/finished.h"

#include <string>

#include "exchange/status.h"

namespace orvandale::exchange {

Receipt finishedReceipt() { return {{"phase", std::string(completePhase)}}; }

}  // namespace orvandale::exchange
