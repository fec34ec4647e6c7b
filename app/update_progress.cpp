#include "app/update_progress.h"

#include "exchange/file_names.h"
#include "exchange/finished.h"
#include "exchange/ready.h"
#include "exchange/status.h"
#include "progress/elapsed.h"
#include "progress/phase_rules.h"
#include "progress/publication.h"
#include "progress/texts.h"
#include "ui/status_window.h"

namespace orvandale {

UpdateProgress::UpdateProgress(Token, Services givenServices, std::filesystem::path exchangeDirectory)
    : services(givenServices) {
  ui::Application& application = services.application;
  window = ui::makeStatusWindow(application);
  ui::StatusWindowViews views =
      ui::makeStatusWindowViews(application, progress::texts::preparingHeading(), progress::texts::preparingDetail(),
                                progress::texts::closeButtonTitle());
  heading = std::move(views.heading);
  detail = std::move(views.detail);
  elapsed = std::move(views.elapsed);
  spinner = std::move(views.spinner);
  closeButton = std::move(views.closeButton);
  timer = nullptr;
  canClose = false;
  displayedPhase.reset();
  directory = std::move(exchangeDirectory);
}

UpdateProgress::Created UpdateProgress::create(ui::Application& application, platform::Platform& platform,
                                               std::filesystem::path directory, PollWatchdog* watchdog) {
  // Owned by a shared_ptr from the start: the poll timer and the delegates refer to it weakly.
  auto controller =
      std::make_shared<UpdateProgress>(Token{}, Services{application, platform, watchdog}, std::move(directory));
  auto session = exchange::readSession(controller->directory);
  if (auto* failure = std::get_if<exchange::SessionFailure>(&session)) return *failure;
  controller->store(std::get<exchange::Session>(session));
  return controller;
}

void UpdateProgress::store(const exchange::Session& session) {
  version = session.version;
  parentPid = session.parentPid;
  startedAt = session.startedAt;
  capture = session.capture;
}

bool UpdateProgress::writeReceipt(std::string_view name, const exchange::JsonRecord& values) {
  return exchange::writeJsonFile(directory, name, values);
}

void UpdateProgress::applicationDidFinishLaunching() {
  ui::Application& application = services.application;
  const std::weak_ptr<UpdateProgress> weakSelf = weak_from_this();

  window->setTitle(progress::texts::windowTitle(version));
  window->setDelegate(weakSelf);
  window->setReleasedWhenClosed(false);
  window->center();

  ui::layOutStatusWindow(
      application, *window,
      {.heading = heading, .detail = detail, .elapsed = elapsed, .spinner = spinner, .closeButton = closeButton},
      [weakSelf] {
        if (auto self = weakSelf.lock()) self->closeStatus();
      });

  window->makeKeyAndOrderFront();
  application.activateIgnoringOtherApps();
  window->displayIfNeeded();

  // The window number is read only now that the window is on screen and drawn.
  writeReceipt(exchange::readyFileName, exchange::readyRecord({.pid = services.platform.processIdentifier(),
                                                               .windowId = window->windowNumber()}));

  // The timer holds the controller weakly: a firing after the controller is gone does nothing.
  timer = application.scheduleRepeatingTimer(pollInterval, [weakSelf] {
    if (auto self = weakSelf.lock()) self->tick();
  });
  tick();
}

void UpdateProgress::tick() {
  if (services.watchdog != nullptr) services.watchdog->pollStarted();
  // One clock reading serves the elapsed line and the long-wait rule alike.
  const std::int64_t seconds = progress::elapsedWholeSeconds(services.platform.now() - startedAt);
  elapsed->setText(progress::elapsedText(seconds));

  if (std::optional<exchange::StatusReport> read = exchange::readStatus(directory)) lastReport = std::move(*read);
  const exchange::StatusReport& report = lastReport;
  const std::string phase = progress::phaseOf(report);
  const bool parentAlive = !progress::needsParentCheck(phase) || services.platform.processExists(parentPid);
  const progress::Decision decision = progress::decide(phase, report, seconds, parentAlive);

  switch (decision.rule) {
    case progress::Decision::Rule::completion:
      writeReceipt(exchange::finishedFileName, exchange::finishedRecord());
      // Nothing of the poll may run after the termination request.
      end();
      return;
    case progress::Decision::Rule::attention:
      heading->setText(decision.heading);
      detail->setText(decision.detail);
      spinner->stopAnimation();
      break;
    case progress::Decision::Rule::progress:
      spinner->startAnimation();
      heading->setText(decision.heading);
      detail->setText(decision.detail);
      break;
  }
  if (decision.allowsClose) allowClose();
  publish(phase);
}

void UpdateProgress::allowClose() {
  canClose = true;
  closeButton->setHidden(false);
}

void UpdateProgress::publish(const std::string& phase) {
  const std::optional<exchange::DirectoryIdentity> into = exchange::directoryIdentity(directory);
  if (!into) return;
  exchange::Display shown{.phase = phase, .heading = heading->text(), .detail = detail->text(), .canClose = canClose};
  if (!progress::differsFromPublished(displayedPhase, shown) && into == publishedInto) return;
  // What is shown counts as published only once display.json is in place, so a failed write is
  // tried again at the next poll. Nothing more is tried before that: a directory where
  // nothing can be written costs one failed file creation per poll, and no snapshot is drawn.
  if (!writeReceipt(exchange::displayFileName, exchange::displayRecord(shown))) return;
  displayedPhase = std::move(shown);
  publishedInto = into;

  const std::optional<std::string> name = exchange::snapshotFileName(phase);
  if (!capture || !name) return;
  ui::ContentView* content = window->contentView();
  if (content == nullptr) return;
  const std::optional<std::string> png = content->drawPng();
  if (!png) return;
  exchange::writeSnapshotFile(directory, *name, *png);
}

bool UpdateProgress::windowShouldClose() { return canClose; }

// Closing ends only this program: nothing is written and the update goes on.
void UpdateProgress::windowWillClose() { end(); }

void UpdateProgress::closeStatus() { end(); }

void UpdateProgress::end() {
  if (services.watchdog != nullptr) services.watchdog->standDown();
  services.application.terminate();
}

}  // namespace orvandale
