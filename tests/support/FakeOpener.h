#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// The desktop's opener replaced by a script that records its calls. It is
// placed as xdg-open in a folder of the test's own, which the test puts first
// on PATH for the program.
class FakeOpener {
 public:
  // With keepCopies, every file handed over is also copied away at once.
  explicit FakeOpener(const std::string& folder, bool keepCopies = false);

  const std::string& Folder() const { return folder_; }
  // Each call, with its arguments, in order, as recorded so far.
  std::vector<std::vector<std::string>> Calls() const;
  // The calls once at least `count` have been recorded: the program starts
  // the opener and does not wait for it, so its record may come later.
  std::vector<std::vector<std::string>> AwaitCalls(std::size_t count = 1) const;
  // The contents of the files handed over, as they were when handed
  // (keepCopies); a call on record has its copy here.
  std::vector<std::string> Copies() const;
  // Starts the record afresh: no calls, no copies.
  void Forget() const;

 private:
  std::string folder_;
  bool keepCopies_;
};

}  // namespace testsupport
