#pragma once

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
  // Each call, with its arguments, in order.
  std::vector<std::vector<std::string>> Calls() const;
  // The contents of the files handed over, as they were when handed (keepCopies).
  std::vector<std::string> Copies() const;
  // Starts the record afresh: no calls, no copies.
  void Forget() const;

 private:
  std::string folder_;
  bool keepCopies_;
};

}  // namespace testsupport
