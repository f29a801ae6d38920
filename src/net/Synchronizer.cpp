#include "net/Synchronizer.h"

#include "base/JSON.h"
#include "base/Runtime.h"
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

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::unique_ptr<TlkJSONobject> ChangeOf(const TCredential& credential) {
    auto change = std::make_unique<TlkJSONobject>();
    change->PutText("uniqueid", credential.UniqueId);
    change->PutInteger("groupid", credential.Group->UniqueId);
    change->Put("valuejson", TValueItem::ToJSONList(credential.Values));
    change->PutInteger("modificationtime", TConverter::DateTimeToUnix(credential.ModificationTime));
    change->PutInteger("status", credential.Status ? 1 : 0);
    return change;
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
        const TDateTime noted = Runtime().UtcNow();
        const TDateTime last = user.GetLastSyncTime();
        // N: the send time on the server's clock, like every modification time.
        newSyncTime_ =
            TConverter::UnixToDateTime(TConverter::DateTimeToUnix(noted) + Runtime().ServerTimeOffset);

        auto start = Clock::now();
        const auto credentials = TCredential::ListModifiedSince(user, last);
        times_.List = SecondsSince(start);

        start = Clock::now();
        TlkJSONlist changes;
        for (const auto& credential : credentials)
            changes.Append(ChangeOf(*credential));
        sent_ = credentials.size();
        const TServerConfiguration configuration = TServerConfiguration::Current();
        auto request = THttpRequest::CreateFor(configuration, TServerConfiguration::SyncPath);
        request->PostData = TFormBody()
                                .Add("email", user.Email)
                                .Add("masterpassword", user.MasterPassword)
                                .Add("lastsynctime", UnixText(last))
                                .Add("param", TlkJSON::Encode(changes))
                                .Add("secretkey", TServerConfiguration::ClientSecretKey)
                                .Take();
        times_.Encode = SecondsSince(start);

        request->OnSuccess = [this](THttpRequest& reply) { SyncSuccess(reply); };
        request->OnFailure = [this](THttpRequest& reply) { SyncFailure(reply); };
        request->SetReceiver(shared_from_this());
        // Set before the request starts, so that no handler can run before it.
        user.SetLastSyncTime(newSyncTime_);
        request->Start();
    } catch (...) {
        // The outcome still arrives later, as the receiver expects; the error itself goes on to
        // the top level after it.
        const std::exception_ptr error = std::current_exception();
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

void TSynchronizer::SyncSuccess(THttpRequest& request) {
    times_.Server = request.Times.StartTransfer - request.Times.PreTransfer;
    times_.Transfer = request.Times.Total - times_.Server;
    const auto start = Clock::now();
    const TSyncReply reply = ReadSyncReply(request.ResponseText);
    if (!reply.Successful) {
        Fail(nullptr);
        return;
    }
    const TMergeCounts counts = MergeReceived(reply.Credentials, *user_, newSyncTime_);
    stored_ = counts.Stored;
    kept_ = counts.Kept;
    if (reply.ElementError)
        std::rethrow_exception(reply.ElementError);
    times_.Store = SecondsSince(start);
    SyncDone(*user_);
}

void TSynchronizer::SyncFailure(THttpRequest& request) {
    Fail(&request);
}

void TSynchronizer::SyncDone(TUser& user) {
    auto request =
        THttpRequest::CreateFor(TServerConfiguration::Current(), TServerConfiguration::SyncDonePath);
    request->PostData = TFormBody()
                            .Add("email", user.Email)
                            .Add("masterpassword", user.MasterPassword)
                            .Add("lastsynctime", UnixText(user.GetLastSyncTime()))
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
        Fail(nullptr);
        return;
    }
    TUser::SaveLastSyncTime(*user_);
    ReportSuccess();
}

void TSynchronizer::DoneFailure(THttpRequest& request) {
    Fail(&request);
}

void TSynchronizer::Fail(const THttpRequest* request) {
    if (reported_) {
        // The cycle is over; an error after its outcome goes to the top level, not to a second
        // outcome.
        if (request && request->Error)
            std::rethrow_exception(request->Error);
        return;
    }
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
