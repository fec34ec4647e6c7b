/*
 * A poll publishes only before the first publication or when the phase or close permission
 * changes.
 */
#include "progress/publication.h"

namespace orvandale::progress {

bool differsFromPublished(const std::optional<exchange::Display>& published, const exchange::Display& shown) {
  return !published || published->phase != shown.phase || published->canClose != shown.canClose;
}

}  // namespace orvandale::progress
