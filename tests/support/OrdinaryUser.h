#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

// Root passes every permission check, so a refusal can only be seen by an
// ordinary user. RunAsOrdinaryUser runs the check in a child process that,
// when the tests run as root, first gives up root for the user and group
// "nobody" (65534) for good, and returns what the check reported. The files
// the check touches must be reachable for that user.
//
// When root cannot give up its rights here (a sandbox that forbids changing
// the user), the result begins with kCannotDropRoot and says why.
inline constexpr char kCannotDropRoot[] = "cannot give up root rights here: ";

inline std::string RunAsOrdinaryUser(const std::function<std::string()>& check) {
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    close(channel[0]);
    std::string report;
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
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
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return report;
}

inline bool CannotDropRoot(const std::string& report) { return report.rfind(kCannotDropRoot, 0) == 0; }
