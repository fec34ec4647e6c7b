/*
 * Converts session.json between a Session and its JSON members, using one set of key names for
 * writing and for reading. sessionRecord stores startedAt as whole milliseconds. sessionFromObject
 * divides it back into seconds and keeps any fraction. readSession reads the file with
 * readJsonObject and turns its read or parse failure into a SessionFailure of the matching kind;
 * an object without the required members becomes invalid.
 */
#include "exchange/session.h"

#include <cmath>
#include <limits>

#include "exchange/file_names.h"
#include "exchange/json_file.h"

namespace orvandale::exchange {

namespace {

// The members' names, for the writer and the reader alike.
constexpr const char* versionKey = "version";
constexpr const char* parentPidKey = "parentPid";
constexpr const char* startedAtKey = "startedAt";
constexpr const char* captureKey = "capture";

// A process id is any JSON number whose value is a whole number in the signed 32-bit range:
// 42, -7, 42.0 and 4.2e1 all load; 42.5, 2147483648, booleans and strings do not.
std::optional<std::int32_t> processId(const nlohmann::json& value) {
  constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
  constexpr auto highest = std::numeric_limits<std::int32_t>::max();
  // nlohmann stores a parsed non-negative integer as unsigned, and is_number_integer is true for
  // both kinds, so the unsigned case is split off here.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const auto number = value.get<std::int64_t>();
    if (number < lowest || number > highest) return std::nullopt;
    return static_cast<std::int32_t>(number);
  }
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // For example, 2147483648 is parsed as unsigned, exceeds highest, and is refused.
    if (number > static_cast<std::uint64_t>(highest)) return std::nullopt;
    return static_cast<std::int32_t>(number);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // 42.5 fails the trunc test and 42.0 passes it. isfinite is checked first, so trunc is never
    // asked about infinities.
    if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
    // Converting a double outside the int32 range is undefined, so the range is checked before the
    // cast. For example, 1e300 is whole but is refused here.
    if (number < lowest || number > highest) return std::nullopt;
    return static_cast<std::int32_t>(number);
  }
  return std::nullopt;
}

}  // namespace

JsonRecord sessionRecord(const Session& session) {
  return {
      {versionKey, session.version},
      {parentPidKey, std::int64_t{session.parentPid}},
      {startedAtKey, static_cast<std::int64_t>(std::llround(session.startedAt * 1000.0))},
      {captureKey, session.capture},
  };
}

std::optional<Session> sessionFromObject(const nlohmann::json& object) {
  const nlohmann::json* version = member(object, versionKey);
  // The members are checked in order, and the first one that is missing or mistyped ends the load
  // with nothing.
  if (version == nullptr || !version->is_string()) return std::nullopt;

  const nlohmann::json* parentPidValue = member(object, parentPidKey);
  if (parentPidValue == nullptr) return std::nullopt;
  const std::optional<std::int32_t> parentPid = processId(*parentPidValue);
  if (!parentPid) return std::nullopt;

  // Booleans are no numbers here: nlohmann's is_number() is false for them.
  const nlohmann::json* startedAt = member(object, startedAtKey);
  // is_number accepts signed, unsigned and floating values, and get<double> converts each of them.
  if (startedAt == nullptr || !startedAt->is_number()) return std::nullopt;

  const nlohmann::json* capture = member(object, captureKey);
  return Session{
      .version = version->get<std::string>(),
      .parentPid = *parentPid,
      .startedAt = startedAt->get<double>() / 1000.0,
      .capture = capture != nullptr && capture->is_boolean() && capture->get<bool>(),
  };
}

std::variant<Session, SessionFailure> readSession(const std::filesystem::path& directory) {
  auto read = readJsonObject(directory / sessionFileName);
  if (auto* failure = std::get_if<ReadFailure>(&read)) {
    // Only the unreadable kind is kept as it is; every other read failure is reported as
    // unparsable.
    return SessionFailure{failure->kind == ReadFailure::Kind::unreadable ? SessionFailure::Kind::unreadable
                                                                         : SessionFailure::Kind::unparsable,
                          failure->error};
  }
  std::optional<Session> session = sessionFromObject(std::get<nlohmann::json>(read));
  // The content check has no system error, so error is an empty error_code.
  if (!session) return SessionFailure{SessionFailure::Kind::invalid, {}};
  return *std::move(session);
}

}  // namespace orvandale::exchange
