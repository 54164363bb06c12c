#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

std::string ProgramPath() { return TUNAVEL_PROGRAM; }

RunningProgram::RunningProgram(const std::vector<std::string>& arguments, const EnvironmentChanges& environment)
    : name_(arguments.empty() ? std::string() : arguments[0].substr(arguments[0].rfind('/') + 1)) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : environment) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : merged) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = arguments;
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  int outputFds[2];
  int errorFds[2];
  if (pipe2(outputFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(errorFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outputFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errorFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The program starts as from a desktop or a terminal: no signal blocked or
  // ignored, whatever the test run itself was started with (a shell without
  // job control starts a background job with SIGINT and SIGQUIT ignored).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int spawned = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(outputFds[1]);
  close(errorFds[1]);
  output_ = outputFds[0];
  error_ = errorFds[0];
  if (spawned != 0) {
    close(output_);
    close(error_);
    throw std::runtime_error("cannot start " + arguments[0]);
  }
}

RunningProgram::~RunningProgram() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (output_ >= 0) close(output_);
  if (error_ >= 0) close(error_);
}

// Reads what the streams hold, waiting at most timeoutMs for the first bytes.
void RunningProgram::Collect(int timeoutMs) {
  pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) <= 0) return;
  for (auto& [fd, text] : {std::pair<int*, std::string*>{&output_, &result_.standardOutput},
                           std::pair<int*, std::string*>{&error_, &result_.standardError}}) {
    const pollfd& polled = *fd == output_ ? fds[0] : fds[1];
    if (*fd < 0 || (polled.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buffer[4096];
    const ssize_t n = read(*fd, buffer, sizeof buffer);
    if (n > 0) {
      text->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      close(*fd);
      *fd = -1;
    }
  }
}

bool RunningProgram::Ended() {
  if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

ProgramResult RunningProgram::Finish(std::chrono::milliseconds timeout) {
  // The streams close when the process (and whatever it started) has let go
  // of them; reading them is the pause between looks while they are open.
  const testing::AssertionResult ended = testsupport::AwaitState(
      name_ + " ends", [&] {
        if (output_ >= 0 || error_ >= 0) Collect(10);
        return output_ < 0 && error_ < 0 && Ended();
      },
      timeout, [&] {
        if (output_ < 0 && error_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      },
      std::chrono::milliseconds(0));
  // A process it started may still hold the streams: the program's own end is what counts.
  if (!ended) Ended();
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
    result_.exitStatus = -1;
    result_.failure = ended.message();
    return result_;
  }
  result_.exitStatus = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  return result_;
}

ProgramResult RunProgram(const std::vector<std::string>& arguments, const EnvironmentChanges& environment,
                         std::chrono::milliseconds timeout) {
  RunningProgram program(arguments, environment);
  return program.Finish(timeout);
}
