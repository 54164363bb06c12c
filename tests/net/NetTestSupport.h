#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AwaitState.h"
#include "Exceptions.h"
#include "IdExceptions.h"
#include "ScriptedHttpServer.h"
#include "TIdHTTP.h"
#include "Utf8Text.h"

namespace nettest {

using testsupport::U;
using testsupport::Utf8;

class MemoryStream : public TStream {
 public:
  void WriteBuffer(const void* data, std::size_t count) override {
    bytes.append(static_cast<const char*>(data), count);
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes.size()); }
  std::string bytes;
};

// A stream that fails like a full disk once it holds `capacity` bytes.
class FullDiskStream : public MemoryStream {
 public:
  explicit FullDiskStream(std::size_t capacity) : capacity_(capacity) {}
  void WriteBuffer(const void* data, std::size_t count) override {
    if (bytes.size() + count > capacity_) throw EWriteError(u"No space left on device");
    MemoryStream::WriteBuffer(data, count);
  }

 private:
  std::size_t capacity_;
};

// The work events of one client, in order, with what Response() said at each.
class EventLog {
 public:
  enum class Kind { Begin, Work, End };
  struct Event {
    Kind kind;
    std::int64_t count;       // the announced length for Begin, the running count for Work
    std::int64_t streamSize;  // what the target stream held at that moment (-1 without one)
    bool bodyComplete;        // Response().BodyComplete
    std::int64_t bodyReceived;
  };

  explicit EventLog(TIdHTTP& http, const TStream* target = nullptr) : http_(http), target_(target) {
    http.OnWorkBegin = [this](TObject* sender, TWorkMode mode, std::int64_t max) {
      Add(sender, mode, Kind::Begin, max);
    };
    http.OnWork = [this](TObject* sender, TWorkMode mode, std::int64_t count) {
      Add(sender, mode, Kind::Work, count);
      if (onWork) onWork(count);
    };
    http.OnWorkEnd = [this](TObject* sender, TWorkMode mode) { Add(sender, mode, Kind::End, 0); };
  }

  int CountOf(Kind kind) const {
    int n = 0;
    for (const Event& event : events) n += event.kind == kind ? 1 : 0;
    return n;
  }
  const Event& Last() const { return events.back(); }
  std::int64_t LastWorkCount() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->kind == Kind::Work) return it->count;
    }
    return 0;
  }

  // Begin first, End last, each once; work counts rising by at most one block each.
  void ExpectWellFormed() const {
    ASSERT_GE(events.size(), 2u) << "no Begin/End pair";
    EXPECT_EQ(events.front().kind, Kind::Begin);
    EXPECT_EQ(events.back().kind, Kind::End);
    EXPECT_EQ(CountOf(Kind::Begin), 1);
    EXPECT_EQ(CountOf(Kind::End), 1);
    std::int64_t previous = 0;
    for (const Event& event : events) {
      if (event.kind != Kind::Work) continue;
      EXPECT_GT(event.count, previous);
      EXPECT_LE(event.count - previous, 32768);
      previous = event.count;
    }
  }

  std::function<void(std::int64_t)> onWork;  // runs after a Work event was logged
  std::vector<Event> events;
  bool wrongSender = false;
  bool wrongMode = false;

 private:
  void Add(TObject* sender, TWorkMode mode, Kind kind, std::int64_t count) {
    wrongSender |= sender != &http_;
    wrongMode |= mode != TWorkMode::wmRead;
    events.push_back({kind, count, target_ != nullptr ? target_->Size() : -1, http_.Response().BodyComplete,
                      http_.Response().BodyReceived});
  }
  TIdHTTP& http_;
  const TStream* target_;
};

// Waits until the server has seen the client close (or reset) that connection.
inline testing::AssertionResult ClientCloses(const testsupport::ScriptedHttpServer& server, int connection) {
  return testsupport::AwaitState("the server sees the client close connection " + std::to_string(connection),
                                 [&] { return server.ClientClosed(connection); });
}

// What a call raised: the class name and message of an Exception, "std::exception"
// and what() for others, empty when it returned.
struct Raised {
  std::string className;
  std::string message;
};

template <typename Call>
Raised Capture(Call&& call) {
  try {
    call();
  } catch (const Exception& e) {
    return {Utf8(e.ClassName()), Utf8(e.Message())};
  } catch (const std::exception& e) {
    return {"std::exception", e.what()};
  }
  return {};
}

// A client and a server of its own. The time-outs are short so that a fault
// shows as a failed test rather than a hung one.
class HttpTest : public ::testing::Test {
 protected:
  HttpTest() {
    http.ReadTimeout = std::chrono::milliseconds(5000);
    http.ConnectTimeout = std::chrono::milliseconds(5000);
  }
  String Url(const std::string& path) const { return U(server.Url(path)); }

  testsupport::ScriptedHttpServer server;
  TIdHTTP http{nullptr};
};

}  // namespace nettest
