#pragma once
// One synchronisation cycle of the signed-in user's vault with the account server: send every
// credential changed since the last synchronisation, store what the server sends back, send the
// done notice naming this computer, and only then store the new synchronisation time. Reports
// exactly one outcome to its receiver.
//
// The changes go in parts that stay well under the server's request limit, one request after
// another within the cycle; each reply is stored as it is read, a bounded batch at a time. The
// server's clock comes from every reply, so that a wrong local clock neither stamps changes wrongly
// for long nor moves the last synchronisation time past the server's clock. Every request carries
// the user's sync tag, so that the server does not send back what this sign-in uploaded.
//
// This is the exchange only: the reply is read by ReadSyncReply (ReplyReading.h) and the received
// credentials are stored by MergeReceived (SyncMerge.h).
//
// The user handed to Sync must stay alive while the synchronizer does: the session releases the
// synchronizer together with the user (at logout), and a released synchronizer's replies are
// dropped without touching anything.

#include "base/DateTime.h"
#include "net/SyncMerge.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

class THttpRequest;
class TSyncReceiver;
class TUser;

class TSynchronizer : public std::enable_shared_from_this<TSynchronizer> {
    struct TPrivate {};

public:
    // Seconds spent in each stage of the cycle, summed over its parts, for measurement.
    struct TTimes {
        double List = 0;     // reading and decrypting the local changes
        double Encode = 0;   // the change list's JSON text and the form body
        double Server = 0;   // from the request sent to the first reply byte
        double Transfer = 0; // the rest of the exchange: connecting, sending, receiving
        double Store = 0;    // reading the reply and storing the received credentials
        double Done = 0;     // the done notice
    };

    // The largest request body a part aims at. The server refuses bodies over 32 MB; a part
    // stays well below, so that neither side holds much of a large upload at once. A single
    // credential larger than this still goes, alone.
    static inline size_t PartLimit = size_t(8) << 20;

    static std::shared_ptr<TSynchronizer> Create(TSyncReceiver& receiver);
    TSynchronizer(TSyncReceiver& receiver, TPrivate);
    TSynchronizer(const TSynchronizer&) = delete;
    TSynchronizer& operator=(const TSynchronizer&) = delete;

    // Builds and starts the first synchronisation request; returns at once. The outcome always
    // arrives later, also when the local changes cannot be read.
    void Sync(TUser& user);
    // Builds and starts the done notice.
    void SyncDone(TUser& user);

    bool Finished() const { return reported_; }
    bool Succeeded() const { return succeeded_; }
    // Why the cycle failed, in words for the user: the server's refusal text, or the failure's
    // reason. Empty while it has not failed.
    const std::string& Failure() const { return failure_; }
    // The new synchronisation time N of this cycle (server clock): the server's time of the last
    // reply, or the send time of the first request when that is earlier.
    TDateTime NewSyncTime() const { return newSyncTime_; }
    size_t SentCount() const { return sent_; }
    // Requests of the cycle (1 unless the changes needed parts).
    size_t PartCount() const { return parts_; }
    // Bytes of the largest request body the cycle sent.
    size_t LargestPart() const { return largestPart_; }
    size_t StoredCount() const { return counts_.Stored; }
    // Received credentials not stored because the local one holds a change the server has not seen.
    size_t KeptCount() const { return counts_.Kept; }
    // Received credentials equal to the local copy (what this computer sent, coming back).
    size_t UnchangedCount() const { return counts_.Unchanged; }
    // Received elements that could not be read, and the first one's reason.
    size_t SkippedCount() const { return skipped_; }
    const std::string& SkipReason() const { return skipReason_; }
    const TTimes& Times() const { return times_; }

private:
    // Reads the next part of the change list and starts its request.
    void SendPart();
    void SyncSuccess(THttpRequest& request);
    void SyncFailure(THttpRequest& request);
    void DoneSuccess(THttpRequest& request);
    void DoneFailure(THttpRequest& request);
    // Puts the in-memory last synchronisation time back to the stored one, then reports failure
    // with the reason (or, without one, the request's).
    void Fail(const THttpRequest* request, std::string reason = {});
    void ReportSuccess();
    void ReportFailure();

    TSyncReceiver& receiver_;
    TUser* user_ = nullptr;
    TDateTime last_ = 0;     // L: the changes listed are those at or after it
    TDateTime since_ = 0;    // "lastsynctime" of the next request
    TDateTime sendTime_ = 0; // the first request's send time on the server's clock
    TDateTime newSyncTime_ = 0;
    std::pair<int64_t, int64_t> cursor_; // time and row of the last change read
    bool more_ = false;                  // changes remain for another part
    TSentRows sentRows_;
    std::unordered_set<std::string> written_;
    TMergeCounts counts_;
    bool reported_ = false;
    bool succeeded_ = false;
    std::string failure_;
    size_t sent_ = 0;
    size_t parts_ = 0;
    size_t largestPart_ = 0;
    size_t skipped_ = 0;
    std::string skipReason_;
    TTimes times_;
};
