#pragma once
// One synchronisation cycle of the signed-in user's vault with the account server: send every
// credential changed since the last synchronisation, store what the server sends back, send the
// done notice naming this computer, and only then store the new synchronisation time. Reports
// exactly one outcome to its receiver.
//
// This is the exchange only: the reply is read by ReadSyncReply (ReplyReading.h) and the received
// credentials are stored by MergeReceived (SyncMerge.h).
//
// The user handed to Sync must stay alive while the synchronizer does: the session releases the
// synchronizer together with the user (at logout), and a released synchronizer's replies are
// dropped without touching anything.

#include "base/DateTime.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class TCredential;
class THttpRequest;
class TSyncReceiver;
class TUser;

class TSynchronizer : public std::enable_shared_from_this<TSynchronizer> {
    struct TPrivate {};

public:
    // Seconds spent in each stage of the cycle, for measurement.
    struct TTimes {
        double List = 0;     // reading and decrypting the local changes
        double Encode = 0;   // the change list's JSON text and the form body
        double Server = 0;   // from the request sent to the first reply byte
        double Transfer = 0; // the rest of the exchange: connecting, sending, receiving
        double Store = 0;    // parsing the reply and storing the received credentials
        double Done = 0;     // the done notice
    };

    static std::shared_ptr<TSynchronizer> Create(TSyncReceiver& receiver);
    TSynchronizer(TSyncReceiver& receiver, TPrivate);
    TSynchronizer(const TSynchronizer&) = delete;
    TSynchronizer& operator=(const TSynchronizer&) = delete;

    // Builds and starts the synchronisation request; returns at once. The outcome always arrives
    // later, also when the local changes cannot be read.
    void Sync(TUser& user);
    // Builds and starts the done notice.
    void SyncDone(TUser& user);

    bool Finished() const { return reported_; }
    bool Succeeded() const { return succeeded_; }
    // The new synchronisation time N of this cycle (server clock).
    TDateTime NewSyncTime() const { return newSyncTime_; }
    size_t SentCount() const { return sent_; }
    size_t StoredCount() const { return stored_; }
    // Received credentials not stored because the local one changed after the request was sent.
    size_t KeptCount() const { return kept_; }
    const TTimes& Times() const { return times_; }

private:
    void SyncSuccess(THttpRequest& request);
    void SyncFailure(THttpRequest& request);
    void DoneSuccess(THttpRequest& request);
    void DoneFailure(THttpRequest& request);
    // Puts the in-memory last synchronisation time back to the stored one, then reports failure.
    void Fail(const THttpRequest* request);
    void ReportSuccess();
    void ReportFailure();

    TSyncReceiver& receiver_;
    TUser* user_ = nullptr;
    TDateTime newSyncTime_ = 0;
    bool reported_ = false;
    bool succeeded_ = false;
    size_t sent_ = 0;
    size_t stored_ = 0;
    size_t kept_ = 0;
    TTimes times_;
};
