#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "ProgramRun.h"

// A virtual X server of the test's own: Xvfb picks a free display number
// itself (-displayfd), listens on its local socket only, and admits the
// clients that hold the cookie in the test's authority file (made by xauth).
// It is known to be ready, and to be this one, once it answers that cookie
// with its own screen size. It is stopped when the object goes.
class XvfbServer {
 public:
  explicit XvfbServer(const std::string& folder);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Empty when the server runs; otherwise why it does not.
  const std::string& Failure() const { return failure_; }
  // The display's name, as DISPLAY holds it (":7").
  const std::string& DisplayName() const { return display_; }
  // DISPLAY and XAUTHORITY for the clients.
  EnvironmentChanges ClientEnvironment() const;

 private:
  // Starts Xvfb and learns its display; false (with the failure) when it did not come up.
  bool Launch(const std::string& folder, const std::string& serverAuthority);
  void Stop();

  std::string display_;
  std::string authority_;
  pid_t pid_ = -1;
  std::string failure_;
};

// xdotool on the server: its standard output, split into lines. Empty when
// the call failed (xdotool's "search" fails when nothing matches).
std::vector<std::string> XdoTool(const XvfbServer& server, const std::vector<std::string>& arguments);

// Why the X tools the tests drive are missing here; empty when they are all installed.
std::string MissingXTools();
