#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "tools/write_classifier.h"

namespace orvandale::simulate {

/// One directory followed with inotify, each change of a file in it told as the write
/// classifier tells it. The directory may not be there yet, or go and come back: until it is
/// there, its nearest existing ancestor is followed, and once it is, the files already in it
/// are told as `Change::present`.
class DirectoryWatch {
 public:
  /// `changed` is told every change of a file; `say` a line for the timeline (the watch
  /// taking hold, the directory going, changes lost). Said on stderr when inotify cannot be
  /// had: see `usable`.
  DirectoryWatch(std::filesystem::path directory, std::function<void(const FileChange&)> changed,
                 std::function<void(const std::string&)> say);
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;
  ~DirectoryWatch();

  /// Whether inotify could be had.
  bool usable() const { return fd_ >= 0; }

  /// Starts following the directory. False, said on stderr, when the path cannot be followed
  /// (a file where a directory should be, say).
  bool start();

  /// Follows the path afresh, for a caller that has removed the directory or made it again: a
  /// directory removed while a process holds it open (the program's lock does) tells inotify
  /// nothing until that process lets it go. The changes already there are told first.
  bool followAgain();

  /// Tells the changes that arrive within `waitMs` (0: those that have arrived). False, said on
  /// stderr, when the path can no longer be followed.
  bool drain(int waitMs);

 private:
  /// Watches the directory once it exists, else its nearest existing ancestor.
  bool attach();

  std::filesystem::path directory_;
  std::function<void(const FileChange&)> changed_;
  std::function<void(const std::string&)> say_;
  int fd_ = -1;
  int directoryWatch_ = -1;
  int ancestorWatch_ = -1;
  std::filesystem::path ancestor_;
  bool waiting_ = false;  // the directory is not there yet, or not any more
  WriteClassifier classifier_;
};

}  // namespace orvandale::simulate
