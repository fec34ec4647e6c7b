#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "exchange/json_record.h"

namespace orvandale::exchange {

/// The phase in which the update is complete: the updater's last status, and what
/// finished.json says back.
inline constexpr std::string_view completePhase = "complete";

/// What one poll takes from status.json. A member that is absent or not a JSON string is empty.
struct StatusReport {
  std::optional<std::string> phase;
  std::optional<std::string> message;

  bool operator==(const StatusReport&) const = default;
};

/// The members of status.json for `report`, as an updater writes them: each one it has.
JsonRecord statusRecord(const StatusReport& report);

/// Takes "phase" and "message" from the members of status.json's top-level object.
StatusReport statusFromObject(const nlohmann::json& object);

/// Reads status.json from `directory` afresh. Never fails. A missing file in a directory that
/// is there gives an empty report, and so does a JSON text with an array at the top. A file
/// that is there but cannot be read whole or parsed (empty, cut off, not JSON, not a regular
/// file, a read error) gives nothing: an updater that rewrites the file in place is caught
/// between its truncation and its last write, and such a read tells nothing new about the
/// update. Nor does a directory that is not there (removed, or swapped for another): nothing.
std::optional<StatusReport> readStatus(const std::filesystem::path& directory);

}  // namespace orvandale::exchange
