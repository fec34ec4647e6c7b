#pragma once

#include <functional>
#include <utility>

namespace orvandale::ui::qt {

/// Whether callbacks may still reach the program: open from the start, closed for good when
/// the application terminates. The one place that decides that nothing of the program's runs
/// after `terminate`: the views, the timers and the window pass their callbacks through it,
/// and hold it rather than the application.
class CallbackGate {
 public:
  CallbackGate() = default;
  CallbackGate(const CallbackGate&) = delete;
  CallbackGate& operator=(const CallbackGate&) = delete;

  bool open() const { return open_; }
  void close() { open_ = false; }

  /// `action`, run only while the gate is open; the gate must outlive what it returns.
  std::function<void()> guard(std::function<void()> action) const {
    return [this, action = std::move(action)] {
      if (open_ && action) action();
    };
  }

 private:
  bool open_ = true;
};

}  // namespace orvandale::ui::qt
