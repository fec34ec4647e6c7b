// display.json as the updater reads it: the bytes the program writes, and what a reader takes
// from them.

#include "exchange/display.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvandale::exchange {
namespace {

// Round-trips each Display: the written bytes must match exactly, and reading them must give back
// the same Display. The expected bytes list the members alphabetically, not in the order
// displayRecord gives them.
TEST(DisplayTest, WritesTheFourMembersByteForByte) {
  const struct {
    const char* name;
    Display display;
    // The exact serialised text: the ellipsis stays as raw UTF-8 bytes, while a quote and a
    // newline are escaped.
    const char* bytes;
  } cases[] = {
      {.name = "progress",
       .display = {.phase = "installing", .heading = "Installing update…", .detail = "Please wait.", .canClose = false},
       .bytes = "{\"canClose\":false,\"detail\":\"Please wait.\",\"heading\":\"Installing update\xe2\x80\xa6\","
                "\"phase\":\"installing\"}"},
      {.name = "attention",
       .display = {.phase = "error", .heading = "h", .detail = "say \"no\"\n", .canClose = true},
       .bytes = R"({"canClose":true,"detail":"say \"no\"\n","heading":"h","phase":"error"})"},
      {.name = "empty texts", .display = {}, .bytes = R"({"canClose":false,"detail":"","heading":"","phase":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serialiseJsonRecord(displayRecord(c.display)), c.bytes);
    // Parsing the expected bytes, not a fresh serialisation, also ties the reader to the fixed
    // text the updater sees.
    EXPECT_EQ(parseDisplay(c.bytes), c.display) << "the reader takes back what the writer wrote";
  }
}

// Each case breaks one rule of parseDisplay: invalid JSON, a non-object, one member too few or too
// many, or one member of the wrong type, including 0 or the string "false" for canClose.
TEST(DisplayTest, RefusesWhatIsNotADisplay) {
  const struct {
    const char* name;
    const char* bytes;
  } refused[] = {
      {"not JSON", R"({"phase":"prep)"},
      {"an array", R"([])"},
      {"a member missing", R"({"phase":"p","heading":"h","detail":"d"})"},
      {"a member more", R"({"phase":"p","heading":"h","detail":"d","canClose":false,"x":1})"},
      {"canClose a string", R"({"phase":"p","heading":"h","detail":"d","canClose":"false"})"},
      {"canClose a number", R"({"phase":"p","heading":"h","detail":"d","canClose":0})"},
      {"phase a number", R"({"phase":1,"heading":"h","detail":"d","canClose":false})"},
      {"heading null", R"({"phase":"p","heading":null,"detail":"d","canClose":false})"},
      {"detail an object", R"({"phase":"p","heading":"h","detail":{},"canClose":false})"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseDisplay(c.bytes), std::nullopt);
  }
}

}  // namespace
}  // namespace orvandale::exchange
