#pragma once

#include <cstdint>
#include <optional>

#include "Exceptions.h"

// How one answer body ended, as the end-of-transfer decision sees it.
struct TTransferOutcome {
  bool cancelled = false;      // a cancel is pending
  bool archiveAnswer = false;  // the archive request's answer, not the notification's
  int statusCode = 0;
  bool bodyWhole = false;      // the body arrived up to its end
  std::int64_t announced = 0;  // the announced size (0: none)
  std::int64_t received = 0;   // body bytes that arrived
};

enum class TTransferEnd {
  Finish,   // the archive is there: tell the user (or not) and arm the end actions
  Passive,  // nothing to do; the window waits
  Cancel,   // arm the end actions, which take the cancelled path
};

// Announced (or, without an announcement, received) sizes above this count
// as a finished download; smaller answers are notification replies and the like.
constexpr std::int64_t kFinishedDownloadSize = 10000;

// The end-of-transfer rule, free of the window so that it can be read and
// tested on its own.
TTransferEnd DecideTransferEnd(const TTransferOutcome& outcome);

// The answer, whichever it was, ended with success and whole.
bool AnsweredWhole(const TTransferOutcome& outcome);

// The archive answer ended with success and whole: it belongs at the target,
// whether or not it is large enough to count as finished.
bool ArchiveArrivedWhole(const TTransferOutcome& outcome);

// The archive answer was a success and arrived whole, but too small to count
// as a finished download: nothing was stored, and the user is told so.
class EDownloadTooSmall : public Exception {
 public:
  explicit EDownloadTooSmall(std::int64_t received);
  String ClassName() const override { return u"EDownloadTooSmall"; }
};

// Where the bar stands once an answer has ended, in percent: full when the
// download has finished (or the notification's answer arrived whole), the
// share that arrived of an archive cut short, nothing of an error answer or
// of one too small to be the archive. Empty after a cancel: the bar stays at
// the share it showed.
std::optional<float> BarValueAtEnd(const TTransferOutcome& outcome);
