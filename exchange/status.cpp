#include "exchange/status.h"

#include "exchange/directory_identity.h"
#include "exchange/file_names.h"
#include "exchange/json_file.h"

namespace orvandale::exchange {

namespace {

// The members' names, for the writer and the reader alike.
constexpr const char* phaseKey = "phase";
constexpr const char* messageKey = "message";

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
  const nlohmann::json* found = member(object, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

JsonRecord statusRecord(const StatusReport& report) {
  JsonRecord members;
  if (report.phase) members[phaseKey] = *report.phase;
  if (report.message) members[messageKey] = *report.message;
  return members;
}

StatusReport statusFromObject(const nlohmann::json& object) {
  return StatusReport{.phase = stringMember(object, phaseKey), .message = stringMember(object, messageKey)};
}

std::optional<StatusReport> readStatus(const std::filesystem::path& directory) {
  auto read = readJsonObject(directory / statusFileName);
  if (const auto* object = std::get_if<nlohmann::json>(&read)) return statusFromObject(*object);
  const ReadFailure& failure = std::get<ReadFailure>(read);
  // Only a file that is not there at all, in a directory that is, has the meaning of an empty
  // report; everything else is a file the updater is still writing or has spoilt, or a
  // directory that is away (being swapped, or made again), which says nothing of the update.
  const bool absent =
      failure.kind == ReadFailure::Kind::unreadable &&
      (failure.error == std::errc::no_such_file_or_directory || failure.error == std::errc::not_a_directory);
  if (absent && directoryIdentity(directory)) return StatusReport{};
  return std::nullopt;
}

}  // namespace orvandale::exchange
