/*
 * Converts a Display to and from the four-member object of display.json, with one set of key names
 * for the writer and the reader so the two cannot drift apart. Parsing refuses anything but
 * exactly those four members with the right types.
 */
#include "exchange/display.h"

#include <nlohmann/json.hpp>

#include "exchange/json_file.h"

namespace orvandale::exchange {

namespace {

// The members' names, for the writer and the reader alike.
constexpr const char* phaseKey = "phase";
constexpr const char* headingKey = "heading";
constexpr const char* detailKey = "detail";
constexpr const char* canCloseKey = "canClose";

std::optional<Display> displayFromObject(const nlohmann::json& object) {
  // The size check refuses extra members and the lookups below refuse missing ones, so together
  // they demand exactly the four.
  if (!object.is_object() || object.size() != 4) return std::nullopt;
  const nlohmann::json* phase = member(object, phaseKey);
  const nlohmann::json* heading = member(object, headingKey);
  const nlohmann::json* detail = member(object, detailKey);
  const nlohmann::json* canClose = member(object, canCloseKey);
  if (phase == nullptr || !phase->is_string() || heading == nullptr || !heading->is_string() || detail == nullptr ||
      !detail->is_string() || canClose == nullptr || !canClose->is_boolean()) {
    return std::nullopt;
  }
  return Display{.phase = phase->get<std::string>(),
                 .heading = heading->get<std::string>(),
                 .detail = detail->get<std::string>(),
                 .canClose = canClose->get<bool>()};
}

}  // namespace

JsonRecord displayRecord(const Display& display) {
  return {
      {phaseKey, display.phase},
      {headingKey, display.heading},
      {detailKey, display.detail},
      {canCloseKey, display.canClose},
  };
}

std::optional<Display> parseDisplay(std::string_view bytes) {
  // Parsing without exceptions turns malformed text into a discarded value, which is_object then
  // refuses in displayFromObject.
  return displayFromObject(nlohmann::json::parse(bytes, nullptr, false));
}

}  // namespace orvandale::exchange
