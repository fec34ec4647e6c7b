#include "progress/publication.h"

#include <string>

#include "progress/phase_rules.h"

namespace orvandale::progress {

bool differsFromPublished(const std::optional<exchange::Display>& published, const exchange::Display& shown) {
  return !published || published->phase != shown.phase || published->canClose != shown.canClose;
}

exchange::Receipt finishedRecord() { return {{"phase", std::string(phases::complete)}}; }

}  // namespace orvandale::progress
