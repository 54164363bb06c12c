#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "TIdHTTP.h"
#include "TIdHeaderParser.h"

// Takes an answer's body in the pieces curl hands over, stores it (the
// caller's stream or memory) and turns it into the client's work events:
// one OnWork per block of at most BlockSize bytes, each block stored before
// its event, so a handler that stops the transfer has exactly the reported
// bytes in its stream. Nothing here lets an exception escape: a handler's or
// the stream's exception is kept and the transfer stopped, to be raised once
// curl has returned.
//
// A body kept in memory (an error answer's, or one asked for as text) is
// never the archive: only its head is kept, and the reader stops taking bytes
// once that is full, so no server can make the client grow.
class TIdBodyReader {
 public:
  static constexpr std::size_t BlockSize = 32768;
  static constexpr std::size_t MemoryLimit = 64 * 1024;

  void Reset(TIdHTTP* sender, TIdHTTPResponse* response);
  // At the end of the final header block. A null target keeps the body in Memory().
  void Begin(TStream* target, TIdBodyKind kind, std::int64_t announced) noexcept;
  // Returns the bytes taken; fewer than size tells curl to stop.
  std::size_t Take(const char* data, std::size_t size) noexcept;
  // Reports the bytes stored since the last OnWork (a partial block).
  void ReportPending() noexcept;
  // Fires OnWorkEnd, once, when OnWorkBegin was fired.
  void End() noexcept;

  // Runs a handler outside of Take; its exception is kept like the others.
  template <typename Handler>
  void Guard(Handler&& handler) noexcept {
    try {
      handler();
    } catch (...) {
      Fail(std::current_exception());
    }
  }

  void RequestStop() { stop_.store(true, std::memory_order_relaxed); }
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }
  // True once a body kept in memory reached MemoryLimit and more was coming.
  bool Full() const { return full_; }
  // True when curl should give up: a stop was asked for, memory is full or something failed.
  bool Halted() const { return StopRequested() || full_ || failure_ != nullptr; }
  std::exception_ptr Failure() const { return failure_; }
  const std::string& Memory() const { return memory_; }

 private:
  void Fail(std::exception_ptr failure) noexcept;

  TIdHTTP* sender_ = nullptr;
  TIdHTTPResponse* response_ = nullptr;
  TStream* target_ = nullptr;
  std::string memory_;
  std::size_t pending_ = 0;  // stored bytes not reported yet
  bool began_ = false;
  bool ended_ = false;
  bool full_ = false;
  std::atomic<bool> stop_{false};
  std::exception_ptr failure_;
};
