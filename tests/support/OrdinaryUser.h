#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Root passes every permission check, so a refusal can only be seen by an
// ordinary user: the user and group "nobody". The files a check touches must
// be reachable for that user.
//
// When root cannot give up its rights here (a sandbox that forbids changing
// the user), the report begins with kCannotDropRoot and says why.
inline constexpr char kCannotDropRoot[] = "cannot give up root rights here: ";
inline constexpr uid_t kNobody = 65534;

// RunAsOrdinaryUser runs the check in a child process that, when the tests
// run as root, first gives up root for good, and returns what the check
// reported.

inline std::string RunAsOrdinaryUser(const std::function<std::string()>& check) {
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    close(channel[0]);
    std::string report;
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                           setresuid(kNobody, kNobody, kNobody) != 0)) {
      report = std::string(kCannotDropRoot) + std::strerror(errno);
    } else {
      try {
        report = check();
      } catch (...) {
        report = "the check raised an unexpected exception";
      }
    }
    (void)!write(channel[1], report.data(), report.size());
    _exit(0);
  }
  close(channel[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return report;
}

inline bool CannotDropRoot(const std::string& report) { return report.rfind(kCannotDropRoot, 0) == 0; }

// For a check that must run in this process (a window, with the test's server
// in a thread beside it): Drop gives up root's rights until Restore or the
// end of the object. Only the effective ids change; the real and saved ids
// stay root, which is what lets Restore take root back. Nothing changes when
// the tests do not run as root.
class OrdinaryUserInThisProcess {
 public:
  OrdinaryUserInThisProcess() = default;
  ~OrdinaryUserInThisProcess() { (void)Restore(); }
  OrdinaryUserInThisProcess(const OrdinaryUserInThisProcess&) = delete;
  OrdinaryUserInThisProcess& operator=(const OrdinaryUserInThisProcess&) = delete;

  // Empty when this process now runs as the ordinary user (or was one
  // already); otherwise why not, beginning with kCannotDropRoot.
  std::string Drop() {
    if (geteuid() != 0) return {};
    groups_.resize(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    groups_.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups_.size()), groups_.data()), 0)));
    if (setgroups(0, nullptr) != 0 || setegid(kNobody) != 0 || seteuid(kNobody) != 0) {
      const std::string failure = std::string(kCannotDropRoot) + std::strerror(errno);
      (void)Restore();
      return failure;
    }
    return {};
  }
  // Empty when this process is root again (or never left it); otherwise why not.
  std::string Restore() {
    if (getuid() != 0 || geteuid() == 0) return {};
    if (seteuid(0) != 0 || setegid(0) != 0 || setgroups(groups_.size(), groups_.data()) != 0) {
      return std::string("cannot take root back: ") + std::strerror(errno);
    }
    return {};
  }

 private:
  std::vector<gid_t> groups_;
};
