#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AwaitState.h"

// Runs the built program (or a helper tool) as a process and collects how it ended.
struct ProgramResult {
  int exitStatus = -1;  // -1: killed after the time-out, or did not end normally
  std::string standardOutput;
  std::string standardError;
  std::string failure;  // why the wait for the end ran out; empty when the program ended in time
};

// Changes to the inherited environment: a value sets, nullopt removes.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// A process started from arguments[0] (a path, or a name looked up on PATH)
// with standard input from /dev/null and both output streams collected.
class RunningProgram {
 public:
  RunningProgram(const std::vector<std::string>& arguments, const EnvironmentChanges& environment);
  ~RunningProgram();  // kills the process if it still runs
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t Pid() const { return pid_; }
  // True once the process has ended (then Finish returns at once).
  bool Ended();
  // How the process ended, as waitpid tells it; valid once Ended() holds.
  int WaitStatus() const { return status_; }
  // Waits for the end for at most timeout, then kills the process.
  ProgramResult Finish(std::chrono::milliseconds timeout);
  // The program's name, for messages.
  const std::string& Name() const { return name_; }

 private:
  void Collect(int timeoutMs);

  std::string name_;
  pid_t pid_ = -1;
  int output_ = -1;
  int error_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  ProgramResult result_;
};

ProgramResult RunProgram(const std::vector<std::string>& arguments, const EnvironmentChanges& environment,
                         std::chrono::milliseconds timeout = testsupport::StateDeadline);

// The program under test, as the build placed it.
std::string ProgramPath();
