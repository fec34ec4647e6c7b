/*
 * Checks and builds the names of files in the exchange directory. A snapshot name is vetted by the
 * same plain-name rule as any other file.
 */
#include "exchange/file_names.h"

namespace orvandale::exchange {

namespace {

constexpr std::string_view snapshotSuffix = ".png";

}  // namespace

bool isPlainFileName(std::string_view name) {
  // The two-character view makes NUL one of the searched characters; a view built from the literal
  // alone would stop at the NUL.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string temporaryFileTemplate(std::string_view name) {
  std::string hidden = ".";
  hidden.append(name).append(".XXXXXX");
  return hidden;
}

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
