#include "TransferEnd.h"

bool AnsweredWhole(const TTransferOutcome& outcome) {
  return outcome.statusCode >= 200 && outcome.statusCode <= 299 && outcome.bodyWhole;
}

bool ArchiveArrivedWhole(const TTransferOutcome& outcome) {
  return !outcome.cancelled && outcome.archiveAnswer && AnsweredWhole(outcome);
}

TTransferEnd DecideTransferEnd(const TTransferOutcome& outcome) {
  if (outcome.cancelled) return TTransferEnd::Cancel;
  // Only the archive itself, answered with success and arrived whole, can
  // finish the download.
  if (!ArchiveArrivedWhole(outcome)) return TTransferEnd::Passive;
  const std::int64_t size = outcome.announced > 0 ? outcome.announced : outcome.received;
  return size > kFinishedDownloadSize ? TTransferEnd::Finish : TTransferEnd::Passive;
}
