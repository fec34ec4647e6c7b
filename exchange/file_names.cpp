#include "exchange/file_names.h"

namespace orvandale::exchange {

namespace {

constexpr std::string_view snapshotSuffix = ".png";

}  // namespace

std::string snapshotFileName(std::string_view phase) {
  std::string name(phase);
  name += snapshotSuffix;
  return name;
}

bool isSnapshotFileName(std::string_view name) { return name.ends_with(snapshotSuffix); }

}  // namespace orvandale::exchange
