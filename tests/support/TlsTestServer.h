#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AwaitState.h"

// The openssl command line tool as the other end of a TLS connection: it
// makes the certificates and serves a folder's files. Certificate faults need
// a real TLS server, and the scripted one speaks plain HTTP only.
namespace tlstest {

inline bool OpensslInstalled() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && access((std::filesystem::path(folder) / "openssl").c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Starts a program in folder, its output going to logFile; returns its process id.
inline pid_t Start(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                   const std::filesystem::path& logFile) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int none = open("/dev/null", O_RDONLY);
    if (log < 0 || none < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(none, 0);
    dup2(log, 1);
    dup2(log, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

inline int RunAndWait(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  const pid_t pid = Start(arguments, folder, folder / "command.log");
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A self-signed certificate name.crt with its key name.key, so it is its own
// authority to trust. Returns whether openssl made it.
inline bool MakeCertificate(const std::filesystem::path& folder, const std::string& name, const std::string& altName) {
  return RunAndWait({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", name + ".key", "-out", name + ".crt", "-days", "2", "-subj", "/CN=tunavel test " + name,
                     "-addext", altName},
                    folder) == 0;
}

// openssl's own small web server, serving the files of folder over TLS with
// the certificate name.crt, on a port the system picks.
class Server {
 public:
  Server(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path log = folder / (name + ".server.log");
    pid_ =
        Start({"openssl", "s_server", "-WWW", "-accept", "127.0.0.1:0", "-cert", name + ".crt", "-key", name + ".key"},
              folder, log);
    // It names the port it bound in its first line of output; one that ended
    // instead cannot be used here.
    if (pid_ <= 0) return;
    const testing::AssertionResult named = testsupport::AwaitState("openssl's server names the port it listens on", [&] {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("ACCEPT 127.0.0.1:", 0) == 0) port_ = std::stoi(line.substr(17));
      }
      return port_ != 0;
    });
    if (!named) ADD_FAILURE() << named.message();
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const { return port_; }  // 0: it did not start
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tlstest
