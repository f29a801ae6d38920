#include "net/Synchronizer.h"

#include "base/JSON.h"
#include "base/Runtime.h"
#include "base/SQLiteDatabase.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/Device.h"
#include "model/User.h"
#include "model/ValueItem.h"
#include "net/Dispatcher.h"
#include "net/FormEncoding.h"
#include "net/HttpRequest.h"
#include "net/ReplyReading.h"
#include "net/ServerConfiguration.h"
#include "net/SessionReceiver.h"
#include "net/SyncMerge.h"
#include "security/Converter.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One element of the change list, as its JSON text.
std::string ChangeText(const TStoredChange& change) {
    TlkJSONobject object;
    object.PutText("uniqueid", change.UniqueId);
    object.PutInteger("groupid", change.GroupId);
    object.Put("valuejson", TValueItem::ToJSONList(change.Values));
    object.PutInteger("modificationtime", change.ModificationTime);
    object.PutInteger("status", change.Status ? 1 : 0);
    return TlkJSON::Encode(object);
}

// Rows read from the database at a time while a part is filled.
constexpr size_t kReadBatch = 1000;

// Why an exchange failed, for the user.
std::string RequestFailure(const THttpRequest& request) {
    if (request.Error) {
        try {
            std::rethrow_exception(request.Error);
        } catch (const std::exception& error) {
            return error.what();
        } catch (...) {
        }
    }
    if (!request.ErrorText.empty())
        return "The account server could not be reached: " + request.ErrorText;
    if (request.ResponseCode == 413)
        return "The account server refused the request as too large (status 413)";
    return "The account server answered with status " + std::to_string(request.ResponseCode);
}

std::string DeviceText() {
    const auto device = TDevice::Current();
    TlkJSONobject object;
    for (const auto& [name, value] : TDevice::ToStrings(*device))
        object.PutText(name, value);
    return TlkJSON::Encode(object);
}

std::string UnixText(TDateTime time) {
    return std::to_string(TConverter::DateTimeToUnix(time));
}

} // namespace

std::shared_ptr<TSynchronizer> TSynchronizer::Create(TSyncReceiver& receiver) {
    return std::make_shared<TSynchronizer>(receiver, TPrivate{});
}

TSynchronizer::TSynchronizer(TSyncReceiver& receiver, TPrivate) : receiver_(receiver) {}

void TSynchronizer::Sync(TUser& user) {
    user_ = &user;
    try {
        last_ = user.GetLastSyncTime();
        since_ = last_;
        // On the server's clock, like every modification time: a change saved after the list is
        // read is stamped at or after it, so the next cycle, listing from at most this time,
        // sends it.
        sendTime_ = TConverter::UnixToDateTime(TConverter::DateTimeToUnix(Runtime().UtcNow()) +
                                               Runtime().ServerTimeOffset);
        cursor_ = {std::numeric_limits<int64_t>::min(), 0};
        SendPart();
    } catch (...) {
        // The outcome still arrives later, as the receiver expects; the error itself goes on to
        // the top level after it.
        const std::exception_ptr error = std::current_exception();
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            failure_ = e.what();
        } catch (...) {
        }
        try {
            user.SetLastSyncTime(TUser::ReadStoredLastSyncTime(user));
        } catch (...) {
        }
        const auto dispatcher = MainThreadDispatcher();
        if (!dispatcher)
            throw;
        dispatcher->Post([weak = weak_from_this(), error] {
            if (const auto self = weak.lock())
                self->ReportFailure();
            std::rethrow_exception(error);
        });
    }
}

void TSynchronizer::SendPart() {
    TUser& user = *user_;
    auto start = Clock::now();
    std::string body = TFormBody()
                           .Add("email", user.Email)
                           .Add("masterpassword", user.MasterPassword)
                           .Add("lastsynctime", UnixText(since_))
                           .Take();
    body += "&param=";
    TFormBody::EncodeAppend(body, "[");
    const std::string tail = "&secretkey=" + TFormBody::Encode(TServerConfiguration::ClientSecretKey) +
                             "&synctag=" + TFormBody::Encode(user.SyncTag);
    static const std::string separator = TFormBody::Encode(",");
    static const std::string close = TFormBody::Encode("]");

    // Rows are read a batch at a time, and a part ends before the row that would take it over
    // the limit; that row opens the next part.
    size_t inPart = 0;
    more_ = false;
    double listing = 0;
    for (bool full = false; !full;) {
        const auto readStart = Clock::now();
        const auto batch = TCredential::ChangesSince(user, last_, cursor_, kReadBatch);
        listing += SecondsSince(readStart);
        for (const TStoredChange& change : batch) {
            // Stored by this cycle from an earlier part's reply: the server holds it as it is.
            if (written_.count(change.UniqueId)) {
                cursor_ = {change.ModificationTime, change.RowId};
                continue;
            }
            std::string element = TFormBody::Encode(ChangeText(change));
            const size_t extra = (inPart ? separator.size() : 0) + element.size();
            if (inPart > 0 && body.size() + extra + close.size() + tail.size() > PartLimit) {
                full = true;
                more_ = true;
                break;
            }
            if (inPart++)
                body += separator;
            body += element;
            sentRows_[change.UniqueId] = change.Fingerprint;
            cursor_ = {change.ModificationTime, change.RowId};
            ++sent_;
        }
        if (batch.size() < kReadBatch)
            break;
    }
    body += close;
    body += tail;
    times_.List += listing;
    times_.Encode += SecondsSince(start) - listing;

    auto request = THttpRequest::CreateFor(TServerConfiguration::Current(), TServerConfiguration::SyncPath);
    largestPart_ = std::max(largestPart_, body.size());
    request->PostData = std::move(body);
    request->OnSuccess = [this](THttpRequest& reply) { SyncSuccess(reply); };
    request->OnFailure = [this](THttpRequest& reply) { SyncFailure(reply); };
    request->SetReceiver(shared_from_this());
    ++parts_;
    request->Start();
}

void TSynchronizer::SyncSuccess(THttpRequest& request) {
    const TDateTime noted = Runtime().UtcNow();
    const double server = request.Times.StartTransfer - request.Times.PreTransfer;
    times_.Server += server;
    times_.Transfer += request.Times.Total - server;
    const auto start = Clock::now();
    // Stored a batch at a time as the reply is read, so that the reply's credentials are never
    // all held at once; in one transaction, as one disk sync. What was stored before a failure
    // stays stored.
    TSQLiteTransaction transaction(Runtime().OpenedDatabase());
    TSyncReply reply;
    try {
        reply = ReadSyncReply(request.ResponseText, {}, [&](auto& chunk) {
            counts_ += MergeReceived(chunk, *user_, sentRows_, last_, written_);
        });
    } catch (...) {
        transaction.Commit();
        throw;
    }
    transaction.Commit();
    if (!reply.Successful) {
        std::string reason = reply.Header->TextOf("failedtext");
        Fail(nullptr, reason.empty() ? "The account server refused the synchronisation" : reason);
        return;
    }
    if (reply.Skipped && skipped_ == 0)
        skipReason_ = reply.SkipReason;
    skipped_ += reply.Skipped;
    times_.Store += SecondsSince(start);

    // Everything the server held up to its time of this reply has now been received.
    const auto serverTime = TakeServerClock(*reply.Header, noted);
    const TDateTime replyTime = serverTime ? TConverter::UnixToDateTime(*serverTime) : sendTime_;
    if (more_) {
        since_ = replyTime;
        SendPart();
        return;
    }
    // Never past the server's clock, and never after a change saved while the cycle ran.
    newSyncTime_ = std::min(replyTime, sendTime_);
    SyncDone(*user_);
}

void TSynchronizer::SyncFailure(THttpRequest& request) {
    Fail(&request);
}

void TSynchronizer::SyncDone(TUser& user) {
    auto request =
        THttpRequest::CreateFor(TServerConfiguration::Current(), TServerConfiguration::SyncDonePath);
    request->PostData =
        TFormBody()
            .Add("email", user.Email)
            .Add("masterpassword", user.MasterPassword)
            .Add("lastsynctime", UnixText(newSyncTime_ != 0 ? newSyncTime_ : user.GetLastSyncTime()))
            .Add("device", DeviceText())
            .Add("secretkey", TServerConfiguration::ClientSecretKey)
            .Take();
    request->OnSuccess = [this](THttpRequest& reply) { DoneSuccess(reply); };
    request->OnFailure = [this](THttpRequest& reply) { DoneFailure(reply); };
    request->SetReceiver(shared_from_this());
    request->Start();
}

void TSynchronizer::DoneSuccess(THttpRequest& request) {
    times_.Done = request.Times.Total;
    if (request.ResponseCode != 200) {
        Fail(nullptr, "The account server did not confirm the synchronisation (status " +
                          std::to_string(request.ResponseCode) + ")");
        return;
    }
    // The body is not needed, but a server time in it keeps the clock current.
    try {
        if (const auto reply = TlkJSON::DecodeObject(request.ResponseText))
            TakeServerClock(*reply, Runtime().UtcNow());
    } catch (const Exception&) {
    }
    TUser::StoreLastSyncTime(*user_, newSyncTime_);
    ReportSuccess();
}

void TSynchronizer::DoneFailure(THttpRequest& request) {
    Fail(&request);
}

void TSynchronizer::Fail(const THttpRequest* request, std::string reason) {
    if (reported_) {
        // The cycle is over; an error after its outcome goes to the top level, not to a second
        // outcome.
        if (request && request->Error)
            std::rethrow_exception(request->Error);
        return;
    }
    failure_ = !reason.empty() ? std::move(reason)
               : request       ? RequestFailure(*request)
                               : "Synchronisation failed";
    std::exception_ptr restoreError;
    try {
        user_->SetLastSyncTime(TUser::ReadStoredLastSyncTime(*user_));
    } catch (...) {
        restoreError = std::current_exception();
    }
    ReportFailure();
    if (restoreError)
        std::rethrow_exception(restoreError);
}

void TSynchronizer::ReportSuccess() {
    if (reported_)
        return;
    reported_ = true;
    succeeded_ = true;
    receiver_.SyncSucceeded(*this);
}

void TSynchronizer::ReportFailure() {
    if (reported_)
        return;
    reported_ = true;
    receiver_.SyncFailed(*this);
}
