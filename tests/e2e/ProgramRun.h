#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Runs the built program as a process and collects how it ended.
struct ProgramResult {
  int exitStatus = -1;  // -1: killed after the time-out, or did not end normally
  std::string standardError;
};

ProgramResult RunProgram(const std::vector<std::string>& arguments, const std::map<std::string, std::optional<std::string>>& environment,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The program under test, as the build placed it.
std::string ProgramPath();
