/*
 * Converts between a Ready value and the members of ready.json. readyRecord gives the JsonRecord
 * that the record writer serialises, and parseReady takes raw bytes back using the same two key
 * names. Parsing accepts only an object with exactly those two integer members.
 */
#include "exchange/ready.h"

#include <nlohmann/json.hpp>

namespace orvandale::exchange {

namespace {

// The members' names, for the writer and the reader alike.
constexpr const char* pidKey = "pid";
constexpr const char* windowIdKey = "windowId";

}  // namespace

JsonRecord readyRecord(const Ready& ready) { return {{pidKey, ready.pid}, {windowIdKey, ready.windowId}}; }

std::optional<Ready> parseReady(std::string_view bytes) {
  // With the callback left null and exceptions turned off, malformed text yields a discarded value
  // instead of a throw. is_object is false for that value, so it is refused.
  const nlohmann::json object = nlohmann::json::parse(bytes, nullptr, false);
  if (!object.is_object() || object.size() != 2) return std::nullopt;
  const auto pid = object.find(pidKey);
  const auto windowId = object.find(windowIdKey);
  if (pid == object.end() || !pid->is_number_integer() || windowId == object.end() || !windowId->is_number_integer()) {
    return std::nullopt;
  }
  return Ready{.pid = pid->get<std::int64_t>(), .windowId = windowId->get<std::int64_t>()};
}

}  // namespace orvandale::exchange
