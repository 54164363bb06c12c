#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "NetTestSupport.h"
#include "TempFolder.h"
#include "TlsTestServer.h"

using namespace std::chrono_literals;
using nettest::Capture;
using nettest::Raised;
using nettest::U;

namespace fs = std::filesystem;

namespace {

class Https : public testing::Test {
 protected:
  void SetUp() override {
    if (!tlstest::OpensslInstalled()) GTEST_SKIP() << "openssl is not installed";
    std::ofstream(folder_ / "hello.txt") << "hello over TLS\n";
    MakeCertificate("right", "subjectAltName=IP:127.0.0.1");
    MakeCertificate("wrong", "subjectAltName=DNS:wrong-host.invalid");
    http.ReadTimeout = 5000ms;
    http.ConnectTimeout = 5000ms;
  }
  void MakeCertificate(const std::string& name, const std::string& altName) {
    ASSERT_TRUE(tlstest::MakeCertificate(folder_, name, altName));
  }
  String Certificate(const std::string& name) const { return U((folder_ / (name + ".crt")).string()); }

  TempFolder temp_;
  // folder_ is initialised from temp_, so temp_ must stay declared before it.
  const fs::path folder_ = temp_.Path();
  TIdHTTP http{nullptr};
};

TEST_F(Https, SelfSignedCertificateIsRefusedUntilItsAuthorityIsTrusted) {
  tlstest::Server server(folder_, "right");
  ASSERT_NE(server.Port(), 0) << "openssl s_server did not start";

  const Raised refused = Capture([&] { http.Get(U(server.Url("/hello.txt"))); });
  EXPECT_EQ(refused.className, "EIdSocketError");
  EXPECT_NE(refused.message.find("certificate"), std::string::npos) << refused.message;

  http.CAFile = Certificate("right");
  EXPECT_EQ(http.Get(U(server.Url("/hello.txt"))), u"hello over TLS\n");
  EXPECT_TRUE(http.Response().BodyComplete);

  // Without the extra file only the system's store counts again.
  http.CAFile.clear();
  EXPECT_EQ(Capture([&] { http.Get(U(server.Url("/hello.txt"))); }).className, "EIdSocketError");
}

TEST_F(Https, CertificateForAnotherHostIsRefused) {
  tlstest::Server server(folder_, "wrong");
  ASSERT_NE(server.Port(), 0) << "openssl s_server did not start";
  http.CAFile = Certificate("wrong");
  const Raised refused = Capture([&] { http.Get(U(server.Url("/hello.txt"))); });
  EXPECT_EQ(refused.className, "EIdSocketError");
  // The refusal must name the host the client asked for.
  EXPECT_NE(refused.message.find("127.0.0.1"), std::string::npos) << refused.message;
}

}  // namespace
