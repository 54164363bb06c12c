#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "NetTestSupport.h"

using namespace std::chrono_literals;
using nettest::Capture;
using nettest::Raised;
using nettest::U;

namespace fs = std::filesystem;

namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Starts a program in folder with its output going to logFile; returns its process id.
pid_t Start(const std::vector<std::string>& arguments, const fs::path& folder, const fs::path& logFile) {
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

int RunAndWait(const std::vector<std::string>& arguments, const fs::path& folder) {
  const pid_t pid = Start(arguments, folder, folder / "command.log");
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// openssl's own small web server, serving the files of a folder over TLS on a
// port the system picks.
class TlsServer {
 public:
  TlsServer(const fs::path& folder, const std::string& name) {
    const fs::path log = folder / (name + ".server.log");
    pid_ = Start({"openssl", "s_server", "-WWW", "-accept", "127.0.0.1:0", "-cert", name + ".crt", "-key",
                  name + ".key"},
                 folder, log);
    // It names the port it bound in its first line of output.
    for (int attempt = 0; attempt < 250 && port_ == 0; ++attempt) {
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("ACCEPT 127.0.0.1:", 0) == 0) port_ = std::stoi(line.substr(17));
      }
      if (port_ == 0) std::this_thread::sleep_for(20ms);
    }
  }
  ~TlsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int Port() const { return port_; }
  String Url(const std::string& path) const { return U("https://127.0.0.1:" + std::to_string(port_) + path); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class Https : public testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("openssl")) GTEST_SKIP() << "openssl is not installed";
    std::string pattern = (fs::temp_directory_path() / "tunavel-net-tls-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ / "hello.txt") << "hello over TLS\n";
    MakeCertificate("right", "subjectAltName=IP:127.0.0.1");
    MakeCertificate("wrong", "subjectAltName=DNS:wrong-host.invalid");
    http.ReadTimeout = 5000ms;
    http.ConnectTimeout = 5000ms;
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // A self-signed certificate, so it is its own authority to trust.
  void MakeCertificate(const std::string& name, const std::string& altName) {
    ASSERT_EQ(RunAndWait({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-keyout", name + ".key", "-out", name + ".crt", "-days", "2", "-subj", "/CN=tunavel test " + name,
                   "-addext", altName},
                  folder_),
              0);
  }
  String Certificate(const std::string& name) const { return U((folder_ / (name + ".crt")).string()); }

  fs::path folder_;
  TIdHTTP http{nullptr};
};

TEST_F(Https, SelfSignedCertificateIsRefusedUntilItsAuthorityIsTrusted) {
  TlsServer server(folder_, "right");
  ASSERT_NE(server.Port(), 0) << "openssl s_server did not start";

  const Raised refused = Capture([&] { http.Get(server.Url("/hello.txt")); });
  EXPECT_EQ(refused.className, "EIdSocketError");
  EXPECT_NE(refused.message.find("certificate"), std::string::npos) << refused.message;

  http.CAFile = Certificate("right");
  EXPECT_EQ(http.Get(server.Url("/hello.txt")), u"hello over TLS\n");
  EXPECT_TRUE(http.Response().BodyComplete);

  // Without the extra file only the system's store counts again.
  http.CAFile.clear();
  EXPECT_EQ(Capture([&] { http.Get(server.Url("/hello.txt")); }).className, "EIdSocketError");
}

TEST_F(Https, CertificateForAnotherHostIsRefused) {
  TlsServer server(folder_, "wrong");
  ASSERT_NE(server.Port(), 0) << "openssl s_server did not start";
  http.CAFile = Certificate("wrong");
  const Raised refused = Capture([&] { http.Get(server.Url("/hello.txt")); });
  EXPECT_EQ(refused.className, "EIdSocketError");
  EXPECT_NE(refused.message.find("127.0.0.1"), std::string::npos) << refused.message;
}

}  // namespace
