/*
 * Stores one request's body piece by piece and reports its progress. Reset clears the state for
 * each request, and Begin, called at the end of the final header block, fires OnWorkBegin. Take
 * stores each piece and fires OnWork for each full block, ReportPending reports a partial block
 * after each turn of the transfer loop, and End fires OnWorkEnd. When kind is None, began_ stays
 * false, so Take drops the bytes silently and ReportPending and End do nothing.
 */
#include "TIdBodyReader.h"

#include <algorithm>

void TIdBodyReader::Reset(TIdHTTP* sender, TIdHTTPResponse* response) {
  sender_ = sender;
  response_ = response;
  target_ = nullptr;
  memory_.clear();
  pending_ = 0;
  began_ = false;
  ended_ = false;
  full_ = false;
  stop_.store(false, std::memory_order_relaxed);
  failure_ = nullptr;
}

void TIdBodyReader::Begin(TStream* target, TIdBodyKind kind, std::int64_t announced) noexcept {
  target_ = target;
  if (kind == TIdBodyKind::None) return;
  began_ = true;
  Guard([&] {
    if (target_ == nullptr && announced > 0) {
      memory_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(announced, MemoryLimit)));
    }
    if (sender_->OnWorkBegin) sender_->OnWorkBegin(sender_, TWorkMode::wmRead, announced);
  });
}

std::size_t TIdBodyReader::Take(const char* data, std::size_t size) noexcept {
  if (Halted()) return 0;
  if (!began_) return size;  // an answer that has no body to report
  try {
    std::size_t taken = 0;
    while (taken < size) {
      // A part never crosses a block boundary: with 30000 bytes pending and a 5000-byte piece,
      // 2768 bytes complete the block and fire OnWork, and the other 2232 start the next one.
      std::size_t part = std::min(size - taken, BlockSize - pending_);
      if (target_ != nullptr) {
        target_->WriteBuffer(data + taken, part);
      } else {
        part = std::min(part, MemoryLimit - memory_.size());
        // Returning fewer bytes than curl offered makes curl abort the transfer.
        if (part == 0) {
          full_ = true;
          return taken;
        }
        memory_.append(data + taken, part);
      }
      taken += part;
      pending_ += part;
      response_->BodyReceived += static_cast<std::int64_t>(part);
      if (pending_ == BlockSize) {
        pending_ = 0;
        if (sender_->OnWork) sender_->OnWork(sender_, TWorkMode::wmRead, response_->BodyReceived);
        // Bytes after a Disconnect are not taken, so the stream ends at the last report.
        if (StopRequested()) return taken;
      }
    }
    return taken;
  } catch (...) {
    Fail(std::current_exception());
    // Returning 0 makes curl stop at once, and the exception stays in failure_.
    return 0;
  }
}

void TIdBodyReader::ReportPending() noexcept {
  if (!began_ || pending_ == 0 || failure_ != nullptr) return;
  pending_ = 0;
  Guard([&] {
    if (sender_->OnWork) sender_->OnWork(sender_, TWorkMode::wmRead, response_->BodyReceived);
  });
}

void TIdBodyReader::End() noexcept {
  if (!began_ || ended_) return;
  ended_ = true;
  Guard([&] {
    if (sender_->OnWorkEnd) sender_->OnWorkEnd(sender_, TWorkMode::wmRead);
  });
}

void TIdBodyReader::Fail(std::exception_ptr failure) noexcept {
  // Only the first failure is kept, and later ones are dropped.
  if (failure_ == nullptr) failure_ = std::move(failure);
}
