#include "exchange/file_names.h"

#include "exchange/receipt.h"

namespace orvandale::exchange {

namespace {

constexpr std::string_view snapshotSuffix = ".png";

}  // namespace

bool isProgramFileName(std::string_view name) {
  return name == readyFileName || name == displayFileName || name == finishedFileName;
}

std::optional<std::string> snapshotFileName(std::string_view phase) {
  std::string name(phase);
  name += snapshotSuffix;
  if (!isPlainFileName(name)) return std::nullopt;
  return name;
}

bool isSnapshotFileName(std::string_view name) { return name.ends_with(snapshotSuffix); }

}  // namespace orvandale::exchange
