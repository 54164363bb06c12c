#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TempFolder.h"

extern char** environ;

namespace {

// The descriptor number Xvfb writes its display number to.
constexpr int kDisplayFd = 9;

std::string RandomCookie() {
  unsigned char bytes[16] = {};
  std::ifstream("/dev/urandom", std::ios::binary).read(reinterpret_cast<char*>(bytes), sizeof bytes);
  std::string hex;
  char digits[3];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

std::string MissingXTools() {
  std::string missing;
  for (const char* tool : {"Xvfb", "xauth", "xdotool"}) {
    if (!OnPath(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
  }
  return missing.empty() ? "" : missing + " not installed (scripts/setup --test installs them)";
}

XvfbServer::XvfbServer(const std::string& folder) : authority_(folder + "/Xauthority") {
  // The server reads its cookie from a file of its own, written once before
  // it starts; the clients' file gets the entry for the display it chose.
  const std::string serverAuthority = folder + "/Xauthority.server";
  const std::string cookie = RandomCookie();
  const ProgramResult added = RunProgram({"xauth", "-q", "-f", serverAuthority, "add", ":0", ".", cookie}, {});
  if (added.exitStatus != 0) {
    failure_ = "xauth failed: " + added.standardError;
    return;
  }
  // Xvfb takes the first display number whose socket it can bind, with no
  // lock beside it; a display another server held a moment before (this
  // suite runs several side by side) has been seen to turn the clients away.
  // A display that does not answer this server's cookie with this server's
  // screen is given up for another.
  std::string answers;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!Launch(folder, serverAuthority)) return;
    const ProgramResult clients = RunProgram({"xauth", "-q", "-f", authority_, "add", display_, ".", cookie}, {});
    if (clients.exitStatus != 0) {
      failure_ = "xauth failed: " + clients.standardError;
      return;
    }
    const std::vector<std::string> geometry = XdoTool(*this, {"getdisplaygeometry"});
    if (geometry == std::vector<std::string>{"800 600"}) return;
    answers += " " + display_ + ": " + (geometry.empty() ? "no answer" : geometry[0]) + ";";
    Stop();
  }
  failure_ = "no display of its own answered:" + answers;
}

bool XvfbServer::Launch(const std::string& folder, const std::string& serverAuthority) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    failure_ = "no pipe";
    return false;
  }
  const std::string log = folder + "/Xvfb.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // Local sockets only: no TCP port is opened. No reset when the last client
  // goes: every xdotool call is a client of its own.
  std::vector<std::string> words = {"Xvfb",    "-displayfd",      std::to_string(kDisplayFd), "-nolisten", "tcp",
                                    "-noreset", "-auth",          serverAuthority,            "-screen",   "0",
                                    "800x600x24"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    pid_ = -1;
    failure_ = "cannot start Xvfb";
    return false;
  }

  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + testsupport::StateDeadline;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{fds[0], POLLIN, 0};
    if (poll(&fd, 1, 200) <= 0) continue;
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    failure_ = "Xvfb gave no display number: " + ReadBytes(log);
    return false;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

void XvfbServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(10000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

XvfbServer::~XvfbServer() { Stop(); }

EnvironmentChanges XvfbServer::ClientEnvironment() const { return {{"DISPLAY", display_}, {"XAUTHORITY", authority_}}; }

std::vector<std::string> XdoTool(const XvfbServer& server, const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const ProgramResult result = RunProgram(command, server.ClientEnvironment());
  std::vector<std::string> lines;
  if (result.exitStatus != 0) return lines;
  std::stringstream out(result.standardOutput);
  for (std::string line; std::getline(out, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}
