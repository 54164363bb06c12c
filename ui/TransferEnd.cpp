/*
 * Turns how one answer ended into decisions: whether it succeeded whole, whether the archive did,
 * whether the transfer finishes, stays passive or cancels, and where the bar rests.
 * DecideTransferEnd and BarValueAtEnd both build on AnsweredWhole and the 200 to 299 success
 * range. A pending cancel outranks every other field.
 */
#include "TransferEnd.h"

#include "String.h"

namespace {

// Both bounds are inclusive: 200 and 299 succeed, 199 and 300 do not.
bool IsSuccess(int statusCode) { return statusCode >= 200 && statusCode <= 299; }

}  // namespace

bool AnsweredWhole(const TTransferOutcome& outcome) { return IsSuccess(outcome.statusCode) && outcome.bodyWhole; }

bool ArchiveArrivedWhole(const TTransferOutcome& outcome) {
  return !outcome.cancelled && outcome.archiveAnswer && AnsweredWhole(outcome);
}

TTransferEnd DecideTransferEnd(const TTransferOutcome& outcome) {
  if (outcome.cancelled) return TTransferEnd::Cancel;
  // Only the archive itself, answered with success and arrived whole, can
  // finish the download.
  if (!ArchiveArrivedWhole(outcome)) return TTransferEnd::Passive;
  // An announced size of zero or less falls back to the received count. For example, announced 0
  // with 20000 received gives 20000 > 10000, so Finish.
  const std::int64_t size = outcome.announced > 0 ? outcome.announced : outcome.received;
  return size > kFinishedDownloadSize ? TTransferEnd::Finish : TTransferEnd::Passive;
}

// One byte reads "1 byte"; every other count, 0 included, takes "bytes".
EDownloadTooSmall::EDownloadTooSmall(std::int64_t received)
    : Exception(u"The server sent only " + rtl::IntToStr(received) + (received == 1 ? u" byte" : u" bytes") +
                u"; no archive was stored") {}

std::optional<float> BarValueAtEnd(const TTransferOutcome& outcome) {
  if (outcome.cancelled) return std::nullopt;
  if (DecideTransferEnd(outcome) == TTransferEnd::Finish) return 100.0F;
  // A notification answer never shows a share: it is full when whole and successful, empty
  // otherwise.
  if (!outcome.archiveAnswer) return AnsweredWhole(outcome) ? 100.0F : 0.0F;
  // An archive with an error status, one that is whole but too small, or one without an announced
  // size rests at 0. Only a successful archive cut short with a known size gets a share; 5000 of
  // 20000 gives 25.
  if (!IsSuccess(outcome.statusCode) || outcome.bodyWhole || outcome.announced <= 0) return 0.0F;
  return static_cast<float>(static_cast<long double>(outcome.received) / static_cast<long double>(outcome.announced) *
                            100.0L);
}
