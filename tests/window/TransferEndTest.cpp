// The end-of-transfer rule on its own, and the client's promise it relies on.
#include <gtest/gtest.h>

#include "DownloadFixture.h"
#include "TransferEnd.h"

namespace {

using testsupport::PatternBytes;
using testsupport::ServerScript;

// Each row pairs one outcome with the expected decision and the expected whole-archive verdict.
// The boundary rows pin the strict threshold: 10001 announced bytes finish, but exactly 10000
// stays Passive. With an announced size of 0 the received count decides instead, so 20000 received
// finishes and 10000 does not.
TEST(TransferEnd, OnlyAWholeSuccessfulArchiveAboveTheThresholdFinishes) {
  struct Row {
    const char* name;
    TTransferOutcome outcome;
    TTransferEnd end;
    bool arrivedWhole;
  };
  // cancelled, archive, status, whole, announced, received
  const Row rows[] = {
      {"archive of 10001 bytes", {false, true, 200, true, 10001, 10001}, TTransferEnd::Finish, true},
      {"archive of exactly 10000", {false, true, 200, true, 10000, 10000}, TTransferEnd::Passive, true},
      {"no announced size, 20000 received", {false, true, 200, true, 0, 20000}, TTransferEnd::Finish, true},
      {"no announced size, 10000 received", {false, true, 200, true, 0, 10000}, TTransferEnd::Passive, true},
      {"announced length 0", {false, true, 200, true, 0, 0}, TTransferEnd::Passive, true},
      {"last success status", {false, true, 299, true, 20000, 20000}, TTransferEnd::Finish, true},
      {"cut short", {false, true, 200, false, 20000, 5000}, TTransferEnd::Passive, false},
      {"error page", {false, true, 404, true, 12000, 12000}, TTransferEnd::Passive, false},
      {"redirect", {false, true, 301, true, 20000, 20000}, TTransferEnd::Passive, false},
      {"below success", {false, true, 199, true, 20000, 20000}, TTransferEnd::Passive, false},
      {"large notification answer", {false, false, 200, true, 20000, 20000}, TTransferEnd::Passive, false},
      {"cancelled archive", {true, true, 200, false, 20000, 5000}, TTransferEnd::Cancel, false},
      {"cancel on the last block", {true, true, 200, true, 20000, 20000}, TTransferEnd::Cancel, false},
      {"cancelled notification", {true, false, 200, true, 100, 100}, TTransferEnd::Cancel, false},
      {"cancelled error page", {true, true, 500, true, 100, 100}, TTransferEnd::Cancel, false},
  };
  // Cancel is checked first, so the cancelled rows give Cancel and are never whole, even when
  // their body arrived complete. Statuses 199 and 301 show that only 200 to 299 counts as success.
  for (const Row& row : rows) {
    // All rows share one loop, so the trace names the row that failed.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecideTransferEnd(row.outcome), row.end);
    EXPECT_EQ(ArchiveArrivedWhole(row.outcome), row.arrivedWhole);
  }
}

// Adds nothing of its own; it only gives the test below its own suite name on DownloadFixture.
class ResponseAtWorkEnd : public DownloadFixture {};

// Checks that the response read inside OnWorkEnd already equals the final one, because
// IdHTTP1WorkEnd decides through AnswerOutcome at that moment. The rows cover a whole body, one
// closed early, a chunked body and an error status.
TEST_F(ResponseAtWorkEnd, IsAlreadyFinal) {
  struct Row {
    const char* name;
    ServerScript answer;
  };
  const Row rows[] = {
      {"whole", ServerScript::WithLength(200, PatternBytes(20000))},
      {"cut short", ServerScript().Head(200, {{"Content-Length", "20000"}}).Body(PatternBytes(5000)).Close()},
      {"chunked", ServerScript().Head(200, {{"Transfer-Encoding", "chunked"}}).Chunk(PatternBytes(3000)).LastChunk()},
      {"error page", ServerScript::WithLength(404, PatternBytes(12000))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.On("/a.zip", row.answer);
    StartDriven("/a.zip", "a.zip", {"autolaunch"});
    // FormCreate armed the driven start; it is stopped so that the direct StartDownload call below
    // is the only start.
    Form1->Timer1->Enabled = false;
    std::optional<TIdHTTPResponse> atWorkEnd;
    // This replaces the form's own work-end handler, so the lambda only snapshots the response and
    // nothing is placed at the target.
    Form1->IdHTTP1->OnWorkEnd = [&atWorkEnd](TObject*, TWorkMode) { atWorkEnd = Form1->IdHTTP1->Response(); };
    // The catch lets the loop go on to the next row whichever way StartDownload ends.
    try {
      Form1->StartDownload();
    } catch (const Exception&) {
      // The failures end in their errors; the answer is what is compared.
    }
    ASSERT_TRUE(atWorkEnd.has_value());
    const TIdHTTPResponse& after = Form1->IdHTTP1->Response();
    EXPECT_EQ(atWorkEnd->ResponseCode, after.ResponseCode);
    EXPECT_EQ(atWorkEnd->ContentLength, after.ContentLength);
    EXPECT_EQ(atWorkEnd->BodyReceived, after.BodyReceived);
    EXPECT_EQ(atWorkEnd->BodyComplete, after.BodyComplete);
    // Each row ends its own window and clears the global, so the next row starts with no window.
    delete Form1;
    Form1 = nullptr;
  }
}

}  // namespace
