#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/poll_watchdog.h"
#include "exchange/directory_identity.h"
#include "exchange/display.h"
#include "exchange/json_record.h"
#include "exchange/session.h"
#include "exchange/status.h"
#include "platform/platform.h"
#include "ui/toolkit.h"

namespace orvandale {

/// The status program's one controller: all of its state, the application's and the status
/// window's delegate, and the operations behind every callback. Everything runs on the main
/// thread, one callback at a time.
class UpdateProgress final : public ui::ApplicationDelegate,
                             public ui::WindowDelegate,
                             public std::enable_shared_from_this<UpdateProgress> {
 public:
  using Created = std::variant<std::shared_ptr<UpdateProgress>, exchange::SessionFailure>;

  /// How often the poll runs.
  static constexpr std::chrono::milliseconds pollInterval{500};

  /// Builds the controller for the exchange directory `directory`: creates the window (not
  /// shown) and its views, then loads session.json. Shows nothing, writes nothing, starts no
  /// timer. Fails, with nothing left behind, when session.json cannot be loaded.
  /// `watchdog`, when given, is told of every poll and of the program's end.
  static Created create(ui::Application& application, platform::Platform& platform, std::filesystem::path directory,
                        PollWatchdog* watchdog = nullptr);

  struct Services {
    ui::Application& application;
    platform::Platform& platform;
    PollWatchdog* watchdog = nullptr;
  };
  /// Only `create` can make the token, so only `create` constructs a controller.
  class Token {
    friend class UpdateProgress;
    explicit Token() = default;
  };
  UpdateProgress(Token, Services givenServices, std::filesystem::path exchangeDirectory);
  UpdateProgress(const UpdateProgress&) = delete;
  UpdateProgress& operator=(const UpdateProgress&) = delete;

  /// Writes `values` as the JSON file `name` of the exchange directory, replacing it in one
  /// step. Never fails: it says whether the file is in place, and a caller that need not know
  /// carries on either way.
  bool writeReceipt(std::string_view name, const exchange::JsonRecord& values);

  /// One poll: the elapsed line, a fresh read of status.json (a file caught half written leaves
  /// the last report read whole in force), the phase rules, and then
  /// either the completion (finished.json and termination) or the publication of what the
  /// window shows. Never fails.
  void tick();

  /// Allows the user to close the window from now on and shows the close button.
  void allowClose();

  // ui::ApplicationDelegate
  /// Lays out and shows the window, writes ready.json, starts the poll timer and polls once.
  void applicationDidFinishLaunching() override;

  // ui::WindowDelegate
  /// Whether the user may close the window now: `canClose`.
  bool windowShouldClose() override;
  /// The window is closing (closing was allowed): ends the program.
  void windowWillClose() override;

  /// The close button's action: ends the program at once.
  void closeStatus();

 private:
  void store(const exchange::Session& session);
  /// Requests the program's termination.
  void end();
  /// Tells the updater what the window shows when its phase or close permission differs from
  /// what was last published, or the exchange directory is another than the one it was
  /// published into (made again): display.json, and once that is in place, with `capture` a
  /// snapshot of the content named after the phase. Nothing while the directory is not there.
  void publish(const std::string& phase);

  // The toolkit and the process services, handed in rather than global so that the tests
  // can stand in for both.
  Services services;

  // The program's state. Only `timer`, `canClose`, `displayedPhase`, `publishedInto` and
  // `lastReport` change after construction; the others keep their value, or refer to the same
  // object, until the end.
  std::filesystem::path directory;
  std::string version;
  std::int32_t parentPid = 0;
  double startedAt = 0;  // seconds since 1970-01-01 00:00:00 UTC
  bool capture = false;
  std::unique_ptr<ui::Window> window;
  std::shared_ptr<ui::Label> heading;
  std::shared_ptr<ui::Label> detail;
  std::shared_ptr<ui::Label> elapsed;
  std::shared_ptr<ui::Spinner> spinner;
  std::shared_ptr<ui::Button> closeButton;
  std::unique_ptr<ui::Timer> timer;
  bool canClose = false;
  // What the last display.json put in place says the window showed (its phase, heading,
  // detail and close permission); nothing until one is in place. A poll publishes when its
  // phase or close permission differs from this one's.
  std::optional<exchange::Display> displayedPhase;
  std::optional<exchange::DirectoryIdentity> publishedInto;  // the directory it was put into
  exchange::StatusReport lastReport;  // the last status report read whole; empty before the first
};

}  // namespace orvandale
