#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/status.h"

namespace orvandale::progress {

/// The phases the rules tell apart, as status.json's "phase" names them. Any other phase
/// shows the texts of "preparing" under its own name.
namespace phases {
inline constexpr std::string_view preparing = "preparing";
inline constexpr std::string_view installing = "installing";
inline constexpr std::string_view restarting = "restarting";
inline constexpr std::string_view complete = exchange::completePhase;
inline constexpr std::string_view error = "error";
}  // namespace phases

/// Every phase of `phases`, for telling a phase of the rules from any other.
inline constexpr std::string_view knownPhases[] = {phases::preparing, phases::installing, phases::restarting,
                                                   phases::complete, phases::error};

/// The phase a status report gives: its "phase" exactly as read, or "preparing" without one.
std::string phaseOf(const exchange::StatusReport& report);

/// Whether the rules need to know if the parent application is alive: for "preparing" only.
bool needsParentCheck(std::string_view phase);

/// Elapsed whole seconds from which the long-wait text shows and closing is allowed.
inline constexpr std::int64_t longWaitSeconds = 600;

/// What one poll does with the window, by the first rule that matches.
struct Decision {
  enum class Rule {
    completion,  ///< "complete": write the completion receipt and end; the window stays as it is
    attention,   ///< "error", or "preparing" with the parent gone: attention texts, spinner stopped, closing allowed
    progress,    ///< every other phase: the phase's texts, spinner turning
  };
  Rule rule;
  std::string heading;       // attention and progress: what the heading shows
  std::string detail;        // attention and progress: what the detail shows, the long-wait text once it applies
  bool allowsClose = false;  // the attention rule, or the long wait under progress: closing is allowed from now on

  bool operator==(const Decision&) const = default;
};

/// The phase rules: a pure function of the phase, the report, the elapsed whole seconds and
/// whether the parent application is alive (read only when `needsParentCheck(phase)`).
Decision decide(std::string_view phase, const exchange::StatusReport& report, std::int64_t elapsedSeconds,
                bool parentAlive);

}  // namespace orvandale::progress
