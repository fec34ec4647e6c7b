#include "progress/phase_rules.h"

#include "progress/texts.h"

namespace orvandale::progress {

std::string phaseOf(const exchange::StatusReport& report) {
  return report.phase ? *report.phase : std::string(phases::preparing);
}

bool needsParentCheck(std::string_view phase) { return phase == phases::preparing; }

Decision decide(std::string_view phase, const exchange::StatusReport& report, std::int64_t elapsedSeconds,
                bool parentAlive) {
  if (phase == phases::complete) return Decision{.rule = Decision::Rule::completion};

  if (phase == phases::error || (needsParentCheck(phase) && !parentAlive)) {
    // The long wait does not apply here: the detail stays the message however long it takes.
    return Decision{.rule = Decision::Rule::attention,
                    .heading = texts::attentionHeading(),
                    .detail = report.message.value_or(texts::fallbackDetail()),
                    .allowsClose = true};
  }

  Decision decision{
      .rule = Decision::Rule::progress, .heading = texts::preparingHeading(), .detail = texts::preparingDetail()};
  if (phase == phases::restarting) {
    decision.heading = texts::restartingHeading();
    decision.detail = texts::restartingDetail();
  } else if (phase == phases::installing) {
    decision.heading = texts::installingHeading();
    decision.detail = texts::installingDetail();
  }
  // From the long wait on, the heading keeps the phase's text and the spinner keeps turning.
  if (elapsedSeconds >= longWaitSeconds) {
    decision.detail = texts::longWaitDetail();
    decision.allowsClose = true;
  }
  return decision;
}

}  // namespace orvandale::progress
