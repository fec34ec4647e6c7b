#include "progress/texts.h"

#include "platform/catalogue.h"

namespace orvandale::progress::texts {

using platform::translate;

// Each text is looked up as it is asked for: the catalogue is open by then, and the lookup of
// a text gettext has seen once is a search in memory.

const char* attentionHeading() { return translate("Update needs attention"); }
const char* fallbackDetail() {
  return translate("Orvandale closed before installation started. Reopen Orvandale and try the update again.");
}
const char* preparingHeading() { return translate("Preparing update…"); }
const char* preparingDetail() {
  // TRANSLATORS: the user's shows are what they watch and keep in Orvandale (series,
  // programmes), not software; choose the word that cannot be read as "applications".
  return translate("Closing Orvandale safely. Your shows and settings will be kept.");
}
const char* installingHeading() { return translate("Installing update…"); }
const char* installingDetail() {
  return translate("Please wait. Orvandale will reopen automatically when installation finishes.");
}
const char* restartingHeading() { return translate("Restarting Orvandale…"); }
const char* restartingDetail() { return translate("The update is installed. Preparing your workspace…"); }
const char* longWaitDetail() {
  return translate(
      "This is taking longer than expected. You can keep waiting or close this status window. Closing it does not "
      "cancel the update.");
}

std::string windowTitle(std::string_view version) {
  // TRANSLATORS: the window's title; {version} is the version being installed, such as 4.2.
  // xgettext:python-brace-format
  return translate("Updating Orvandale to {version}", {{"version", version}});
}

// TRANSLATORS: the button that closes this window once closing is allowed (the update goes on).
const char* closeButtonTitle() { return translate("Close status"); }

// TRANSLATORS: what a screen reader calls the turning spinner.
const char* spinnerName() { return translate("Update progress"); }

// TRANSLATORS: what a screen reader says the window is, after its title.
const char* windowDescription() { return translate("Status of the Orvandale update"); }

std::string elapsedLine(std::int64_t minutes, std::int64_t seconds) {
  // TRANSLATORS: the time the update has taken, in minutes and seconds, as "1m 5s"; minutes
  // are never carried into hours.
  // xgettext:python-brace-format
  return translate("Elapsed: {minutes}m {seconds}s",
                   {{"minutes", platform::number(minutes)}, {"seconds", platform::number(seconds)}});
}

}  // namespace orvandale::progress::texts
