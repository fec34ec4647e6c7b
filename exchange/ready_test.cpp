// ready.json as the updater reads it: the bytes the program writes, and what a reader takes
// from them.

#include "exchange/ready.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvandale::exchange {
namespace {

// Each case is checked both ways: the record must serialise to exactly these bytes (pid before
// windowId by key order), and parsing the bytes must give the same Ready back. A windowId of 0
// round-trips like any other value.
TEST(ReadyTest, WritesBothIntegersByteForByteAndReadsThemBack) {
  const struct {
    const char* name;
    Ready ready;
    const char* bytes;
  } cases[] = {
      {.name = "an X11 window",
       .ready = {.pid = 4242, .windowId = 6291459},
       .bytes = R"({"pid":4242,"windowId":6291459})"},
      {.name = "a Wayland window", .ready = {.pid = 7, .windowId = 0}, .bytes = R"({"pid":7,"windowId":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The optional string is compared directly with the expected text. A serialising failure would
    // show up as an empty optional here.
    EXPECT_EQ(serialiseJsonRecord(readyRecord(c.ready)), c.bytes);
    EXPECT_EQ(parseReady(c.bytes), c.ready);
  }
}

// Each refused input breaks one rule: it does not parse, it is not an object, it has the wrong
// member count, or a member is not an integer (a string, a fraction or null).
TEST(ReadyTest, RefusesWhatIsNotAReadyRecord) {
  const struct {
    const char* name;
    const char* bytes;
  } refused[] = {
      {"not JSON", R"({"pid":42)"},
      {"an array", R"([42, 1])"},
      {"the window id missing", R"({"pid":42})"},
      {"a member more", R"({"pid":42,"windowId":1,"x":1})"},
      {"the pid a string", R"({"pid":"42","windowId":1})"},
      {"the window id a fraction", R"({"pid":42,"windowId":1.5})"},
      {"the pid null", R"({"pid":null,"windowId":1})"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseReady(c.bytes), std::nullopt);
  }
}

}  // namespace
}  // namespace orvandale::exchange
