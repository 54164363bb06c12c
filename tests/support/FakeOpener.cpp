/*
 * Sets up a recording xdg-open and reads back what it recorded. The constructor copies the script
 * into the test's folder and clears any earlier record. Calls parses the "calls" file, AwaitCalls
 * polls it because the program does not wait for the opener, and Copies reads the files in
 * "opened". Forget deletes both, so a test can start a new record.
 */
#include "FakeOpener.h"

#include <filesystem>
#include <fstream>

#include "TempFolder.h"
#include "AwaitState.h"

namespace testsupport {

namespace fs = std::filesystem;

FakeOpener::FakeOpener(const std::string& folder, bool keepCopies) : folder_(folder), keepCopies_(keepCopies) {
  fs::create_directories(folder_);
  const fs::path opener = fs::path(folder_) / "xdg-open";
  // overwrite_existing lets a second FakeOpener on the same folder replace the script.
  fs::copy_file(TUNAVEL_FAKE_OPENER, opener, fs::copy_options::overwrite_existing);
  // The copy gets execute rights so that a PATH lookup can run it.
  fs::permissions(opener, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  Forget();
}

std::vector<std::vector<std::string>> FakeOpener::Calls() const {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(fs::path(folder_) / "calls", std::ios::binary);
  std::string count;
  while (std::getline(in, count)) {
    std::vector<std::string> call;
    // Each record is a line holding the argument count, then that many arguments, each ended by
    // NUL, so an argument may contain newlines.
    for (int i = 0; i < std::stoi(count); ++i) {
      std::string argument;
      std::getline(in, argument, '\0');
      call.push_back(argument);
    }
    calls.push_back(call);
  }
  return calls;
}

std::vector<std::vector<std::string>> FakeOpener::AwaitCalls(std::size_t count) const {
  std::vector<std::vector<std::string>> calls;
  const ::testing::AssertionResult recorded =
      AwaitState(std::to_string(count) + " call(s) of the opener on record", [&] {
        calls = Calls();
        return calls.size() >= count;
      });
  if (!recorded) ADD_FAILURE() << recorded.message();
  return calls;
}

std::vector<std::string> FakeOpener::Copies() const {
  std::vector<std::string> copies;
  std::error_code none;
  // With an error code, a missing "opened" folder (keepCopies false) gives no copies instead of
  // throwing.
  for (const auto& entry : fs::directory_iterator(fs::path(folder_) / "opened", none)) {
    // A copy under way has a name of its own until it is whole.
    if (entry.path().filename().string().front() == '.') continue;
    copies.push_back(ReadBytes(entry.path()));
  }
  return copies;
}

void FakeOpener::Forget() const {
  fs::remove(fs::path(folder_) / "calls");
  fs::remove_all(fs::path(folder_) / "opened");
  // The "opened" folder exists only when keepCopies is set, which the copying relies on.
  if (keepCopies_) fs::create_directories(fs::path(folder_) / "opened");
}

}  // namespace testsupport
