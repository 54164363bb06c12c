// Runs one command and reports what it cost as a whole process, from exec to
// exit: "seconds=… cpu=… user=… sys=… maxrss_kb=… status=…". The command's
// standard output goes to /dev/null, so only this line is printed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tunavel-bench-stopwatch COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("tunavel-bench-stopwatch: fork");
    return 2;
  }
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "tunavel-bench-stopwatch: %s: %s\n", argv[1], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t ended = 0;
  do {
    ended = wait4(child, &status, 0, &usage);
  } while (ended < 0 && errno == EINTR);
  const auto end = std::chrono::steady_clock::now();
  if (ended < 0) {
    std::perror("tunavel-bench-stopwatch: wait4");
    return 2;
  }
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const double user = Seconds(usage.ru_utime);
  const double sys = Seconds(usage.ru_stime);
  std::printf("seconds=%.6f cpu=%.6f user=%.6f sys=%.6f maxrss_kb=%ld status=%d\n",
              std::chrono::duration<double>(end - start).count(), user + sys, user, sys, usage.ru_maxrss, exitStatus);
  return 0;
}
