#include "tools/write_classifier.h"

namespace orvandale::simulate {

const char* describe(Change change) {
  switch (change) {
    case Change::renamed: return "renamed into place";
    case Change::inPlace: return "written in place";
    case Change::placed: return "linked into place";
    case Change::present: return "already there";
    case Change::removed: return "removed";
  }
  return "changed";
}

std::optional<FileChange> WriteClassifier::event(std::uint32_t mask, const std::string& name) {
  const auto found = pending_.find(name);
  if (mask & (IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) {
    // Whatever was being written under the name is no longer there.
    if (found != pending_.end()) pending_.erase(found);
    return FileChange{name, (mask & IN_MOVED_TO) ? Change::renamed : Change::removed};
  }
  if (mask & IN_CREATE) {
    pending_[name] = State::created;
    return std::nullopt;
  }
  if (mask & IN_MODIFY) {
    pending_[name] = State::writing;
    return std::nullopt;
  }
  if (mask & IN_CLOSE_WRITE) {
    // A file opened for writing at its name and closed: a new version if it was created or
    // modified since the last one. An existing file opened for writing and left as it was is
    // no new version.
    if (found == pending_.end()) return std::nullopt;
    pending_.erase(found);
    return FileChange{name, Change::inPlace};
  }
  if (found == pending_.end()) return std::nullopt;
  if (mask & IN_OPEN) {
    // Creating a file with open() reports IN_CREATE and IN_OPEN together; a link reports only
    // IN_CREATE, and a later open is a reader's.
    if (found->second == State::created) found->second = State::opened;
  } else if (mask & IN_CLOSE_NOWRITE) {
    if (found->second == State::opened) found->second = State::created;
  }
  return std::nullopt;
}

std::vector<FileChange> WriteClassifier::endOfBatch() {
  std::vector<FileChange> complete;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second == State::created) {
      complete.push_back({it->first, Change::placed});
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  return complete;
}

}  // namespace orvandale::simulate
