/*
 * Answers the three client requests by running each through Handle. Handle parses the form, checks
 * the client key and the caller's credentials with the authenticator, and only then calls the
 * request's own handler with the form, the account and one server time. Handlers check their own
 * fields and answer with a status 200 refusal when one cannot be read. Sync hands the parsed
 * changes to the store and writes back the credentials it returns, while the done notice records
 * the device. A std::exception escaping any step becomes status 500 with the server-error text and
 * a line on stderr.
 */
#include "server/SyncService.h"

#include "server/Authenticator.h"
#include "server/ChangeList.h"
#include "server/FormFields.h"
#include "server/JsonText.h"

#include "base/HexDigit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

// Whole seconds since the Unix epoch by the system clock; the default when the service is given no
// clock.
int64_t SystemUnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Rounds up to whole minutes from 60 seconds on, so the user is never told to wait less than the
// real time: 0 becomes 1 second, 59 stays 59 seconds, 60 is 1 minute, and 61 is (61 + 59) / 60 = 2
// minutes.
std::string failed_text::TooManyAttempts(int64_t waitSeconds) {
    waitSeconds = std::max<int64_t>(waitSeconds, 1);
    const bool inMinutes = waitSeconds >= 60;
    const int64_t count = inMinutes ? (waitSeconds + 59) / 60 : waitSeconds;
    const char* unit =
        inMinutes ? (count == 1 ? " minute" : " minutes") : (count == 1 ? " second" : " seconds");
    return "Too many failed attempts. Please wait " + std::to_string(count) + unit + " and try again.";
}

namespace {

// A sync tag is 16 to 64 hexadecimal digits; none at all is allowed too (older clients).
bool IsSyncTag(std::string_view tag) {
    // Length is checked first; an empty tag fails here, so the caller accepts that case
    // separately.
    if (tag.size() < 16 || tag.size() > 64)
        return false;
    return std::all_of(tag.begin(), tag.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

} // namespace

// The authenticated caller of one request, with the form it sent.
struct TSyncService::Caller {
    // These references point into Handle's parsed form and authentication result and stay valid
    // only during the handler call.
    const TFormFields& Form;
    const TAccount& Account;
    int64_t Now;
};

// An empty clock falls back to SystemUnixNow, so unixNow_ can be called in every method.
TSyncService::TSyncService(TAccountStore& store, TAuthenticator& authenticator, UnixClock unixNow)
    : store_(store), authenticator_(authenticator), unixNow_(unixNow ? std::move(unixNow) : SystemUnixNow) {}

// Reads the clock itself, since a refusal may be sent before the request has a time of its own.
std::string TSyncService::Refusal(std::string_view failedText) const {
    TJsonText json;
    json.BeginObject()
        .Member("successful", 0)
        .Member("servertimestamp", unixNow_())
        .Member("failedtext", failedText)
        .EndObject();
    return json.Take();
}

template <class Handler>
TApiReply TSyncService::Handle(std::string_view body, std::string_view address, Handler handler) {
    // The checks run in order and the first failure answers: the form, the client key, the
    // presence of email and password, then the authenticator.
    try {
        const auto form = TFormFields::Parse(body);
        if (!form)
            return {200, Refusal(failed_text::Unreadable)};
        if (!ConstantTimeEquals(form->Value("secretkey"), kClientSecretKey))
            return {200, Refusal(failed_text::WrongClientKey)};
        const std::string* email = form->Find("email");
        const std::string* password = form->Find("masterpassword");
        if (!email || !password)
            return {200, Refusal(failed_text::Unreadable)};
        const TAuthResult auth = authenticator_.Check(*email, *password, address);
        // A limited caller is told how long to wait; every other outcome that is not Accepted gets
        // the same wrong-credentials text.
        if (auth.Outcome == TAuthOutcome::Limited)
            return {200, Refusal(failed_text::TooManyAttempts(auth.Wait.count()))};
        if (auth.Outcome != TAuthOutcome::Accepted)
            return {200, Refusal(failed_text::WrongCredentials)};
        // Now is read once here and serves as the reply's servertimestamp in every handler.
        return handler(Caller{*form, auth.Account, unixNow_()});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessarine-server: request failed: %s\n", error.what());
        return {500, Refusal(failed_text::ServerError)};
    }
}

TApiReply TSyncService::Login(std::string_view body, std::string_view address) {
    return Handle(body, address, [&](const Caller& caller) {
        const TAccount& account = caller.Account;
        TJsonText json;
        json.BeginObject()
            .Member("successful", 1)
            .Member("servertimestamp", caller.Now)
            .Key("user")
            .BeginObject();
        // The address as this request spelled it: accounts are found without regard to case,
        // and the program keeps the address it is given as the key of its offline check, which
        // the user will type the way they typed it here.
        json.Member("uniqueid", account.UniqueId)
            .Member("email", caller.Form.Value("email"))
            .Member("encryptionkey", account.EncryptionKey)
            .Member("level", account.Level)
            .Member("creationdate", account.CreationDate)
            .Member("expirydate", account.ExpiryDate)
            .Member("status", account.Status)
            // The program downloads everything changed since this time when it has no record
            // of its own yet, so it must be the account's beginning, not another device's last
            // synchronisation (a new computer would never receive the older credentials).
            .Member("lastsynctime", account.CreationDate);
        json.EndObject().EndObject();
        return TApiReply{200, json.Take()};
    });
}

TApiReply TSyncService::Sync(std::string_view body, std::string_view address) {
    return Handle(body, address, [&](const Caller& caller) {
        // A missing or unreadable lastsynctime refuses the request before the store is touched.
        const auto since = ParseUnixSeconds(caller.Form.Value("lastsynctime"));
        if (!since)
            return TApiReply{200, Refusal("The request could not be read: \"lastsynctime\" is not a time.")};
        const std::string* param = caller.Form.Find("param");
        if (!param)
            return TApiReply{200, Refusal("The request could not be read: the list of changes is missing.")};
        // An absent synctag is allowed; a present one must pass IsSyncTag.
        const std::string tag = caller.Form.Value("synctag");
        if (!tag.empty() && !IsSyncTag(tag))
            return TApiReply{200, Refusal("The request could not be read: \"synctag\" is not a tag.")};
        // The store is then asked for changes from lastsynctime less kSyncLookBackSeconds (1000
        // reaches back to 998), and is handed the clock rather than caller.Now so that it stamps
        // rows with a time read inside its own transaction.
        TChangeList changes = ParseChangeList(*param);
        if (!changes.Valid)
            return TApiReply{200, Refusal("The request could not be read: " + changes.Error + ".")};

        // The rows are stamped once the store holds the account, never before this reply's time.
        const TSyncResult result = store_.Synchronise(caller.Account.UniqueId, changes.Credentials,
                                                      *since - kSyncLookBackSeconds, unixNow_, tag);

        TJsonText json;
        // Sizes the text ahead: 64 for the envelope plus each record's identifier, value and 96
        // more; two records of 36 and 200 characters give 64 + 2 × 332 = 728.
        size_t size = 64;
        for (const auto& record : result.Reply)
            size += record.UniqueId.size() + record.ValueJson.size() + 96;
        json.Reserve(size);
        json.BeginObject().Member("successful", 1).Member("servertimestamp", caller.Now).Key("credentials");
        json.BeginArray();
        for (const auto& record : result.Reply)
            WriteCredential(json, record);
        json.EndArray().EndObject();
        return TApiReply{200, json.Take()};
    });
}

TApiReply TSyncService::SyncDone(std::string_view body, std::string_view address) {
    return Handle(body, address, [&](const Caller& caller) {
        const auto lastSyncTime = ParseUnixSeconds(caller.Form.Value("lastsynctime"));
        if (!lastSyncTime)
            return TApiReply{200, Refusal("The request could not be read: \"lastsynctime\" is not a time.")};
        auto device = ParseDevice(caller.Form.Value("device"));
        if (!device)
            return TApiReply{
                200, Refusal("The request could not be read: \"device\" is not a JSON object of texts.")};
        // LastSyncTime is the time the client reports; LastSeen is the server's time for this
        // request.
        device->LastSyncTime = *lastSyncTime;
        device->LastSeen = caller.Now;
        store_.RecordSyncDone(caller.Account.UniqueId, *device);
        TJsonText json;
        json.BeginObject().Member("successful", 1).Member("servertimestamp", caller.Now).EndObject();
        return TApiReply{200, json.Take()};
    });
}
