#pragma once

// The texts of the status window, in the user's language (platform/catalogue.h). Each is written
// in texts.cpp in English, its source form and what every catalogue translates; "…" is U+2026.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvandale::progress::texts {

const char* attentionHeading();
/// The attention detail when the status report brings no message.
const char* fallbackDetail();
const char* preparingHeading();
const char* preparingDetail();
const char* installingHeading();
const char* installingDetail();
const char* restartingHeading();
const char* restartingDetail();
/// The detail that replaces a phase's own once the update has taken 600 s or more.
const char* longWaitDetail();

/// The window's title: "Updating Orvandale to " followed by `version` in English.
std::string windowTitle(std::string_view version);
const char* closeButtonTitle();
/// What a screen reader calls the spinner.
const char* spinnerName();
/// What a screen reader says the window is, after its title.
const char* windowDescription();
/// The elapsed line: "Elapsed: 1m 5s" in English, for shown minutes and seconds.
std::string elapsedLine(std::int64_t minutes, std::int64_t seconds);

}  // namespace orvandale::progress::texts
