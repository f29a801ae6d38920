/*
 * Runs one login attempt. Login takes the online path when the system reports a connection and the
 * offline lookup otherwise. The online request's handlers run only while the checker is still
 * owned, because the checker is registered as the request's receiver. A readable successful reply
 * becomes a user built from the reply's fields, and other server outcomes fall back to the stored
 * account. ReportSuccess and ReportFailure pass only the first outcome to the receiver; reported_
 * tracks whether one has been given.
 */
#include "net/LoginChecker.h"

#include "base/JSON.h"
#include "base/Localizer.h"
#include "base/Runtime.h"
#include "model/User.h"
#include "net/FormEncoding.h"
#include "net/HttpRequest.h"
#include "net/Reachability.h"
#include "net/ReplyReading.h"
#include "net/ServerConfiguration.h"
#include "net/SessionReceiver.h"
#include "security/Converter.h"
#include "security/Encryptor.h"
#include "security/Secret.h"

#include <cmath>
#include <limits>

namespace {

// Turns the reply's user object into the text fields the account is built from: the id, level and
// status as integers, and the dates and sync time as plain numbers.
TAccountFields AccountFields(const TlkJSONobject& user) {
    return {
        {"uniqueid", IntegerText(user.NumberOf("uniqueid"))},
        {"email", user.TextOf("email")},
        {"encryptionkey", user.TextOf("encryptionkey")},
        {"level", IntegerText(user.NumberOf("level"))},
        {"creationdate", NumberText(user.NumberOf("creationdate"))},
        {"expirydate", NumberText(user.NumberOf("expirydate"))},
        {"status", IntegerText(user.NumberOf("status"))},
        {"lastsynctime", NumberText(user.NumberOf("lastsynctime"))},
    };
}

} // namespace

std::shared_ptr<TLoginChecker> TLoginChecker::Create(TLoginReceiver& receiver) {
    return std::make_shared<TLoginChecker>(receiver, TPrivate{});
}

TLoginChecker::TLoginChecker(TLoginReceiver& receiver, TPrivate) : receiver_(receiver) {}

TLoginChecker::~TLoginChecker() {
    WipeText(masterPassword_);
}

void TLoginChecker::Login(const std::string& email, const std::string& masterPassword) {
    if (TReachability::IsConnected())
        LoginOnline(email, masterPassword);
    else
        LoginOffline(email, masterPassword);
}

void TLoginChecker::LoginOnline(const std::string& email, const std::string& masterPassword) {
    email_ = email;
    // The pair is kept in the checker because the handlers need it after this call returns, either
    // to build the user or to fall back to the stored account.
    masterPassword_ = masterPassword;
    auto request = THttpRequest::CreateFor(TServerConfiguration::Current(), TServerConfiguration::LoginPath);
    request->PostData = TFormBody()
                            .Add("email", email)
                            .Add("masterpassword", masterPassword)
                            .Add("secretkey", TServerConfiguration::ClientSecretKey)
                            .Take();
    request->OnSuccess = [this](THttpRequest& reply) { LoginSuccess(reply); };
    request->OnFailure = [this](THttpRequest& reply) { LoginFailure(reply); };
    // The lambdas capture a raw this; they are called only while the receiver can still be locked,
    // so a checker released before the reply arrives is never touched.
    request->SetReceiver(shared_from_this());
    request->Start();
}

void TLoginChecker::LoginOffline(const std::string& email, const std::string& masterPassword,
                                 std::unique_ptr<TUser> found) {
    // The receiver may release this checker while it hears the outcome.
    const auto self = shared_from_this();
    // The handlers pass email_ and masterPassword_ themselves; the address checks skip assigning a
    // string to itself.
    if (&email != &email_)
        email_ = email;
    if (&masterPassword != &masterPassword_)
        masterPassword_ = masterPassword;
    std::unique_ptr<TUser> user = std::move(found);
    try {
        // The vault is searched only when the caller passed nothing in; this search derives the
        // key from the master password.
        if (!user)
            user = TUser::FindByEmail(email_, masterPassword_);
    } catch (const std::exception& error) {
        // A vault that cannot be read still ends the attempt, with the reason.
        ReportFailure(error.what());
        return;
    }
    if (user)
        ReportSuccess(std::move(user));
    else
        ReportFailure(OfflineFailure);
}

void TLoginChecker::LoginSuccess(THttpRequest& request) {
    // The time is read first, before the JSON is decoded, and is handed to TakeServerClock along
    // with the reply.
    const TDateTime noted = Runtime().UtcNow();
    const auto reply = TlkJSON::DecodeObject(request.ResponseText);
    // The panel is re-enabled before any check, so it comes back whichever way the reply is judged
    // below.
    receiver_.ReenableLoginPanel(*this);
    // A 2xx status other than 200, such as 204, is not read as a server answer; the stored account
    // decides instead.
    if (request.ResponseCode != 200) {
        LoginOffline(email_, masterPassword_);
        return;
    }
    // Exceptions thrown here go back to Deliver, which records them and calls LoginFailure, and
    // LoginFailure then tries the stored account.
    if (!reply)
        throw EInvalidReply("The account server's reply is not a JSON object");
    if (!IsSuccessful(*reply)) {
        ReportFailure(reply->TextOf("failedtext"));
        return;
    }
    TakeServerClock(*reply, noted);
    const TlkJSONobject* user = reply->ObjectOf("user");
    if (!user)
        throw EInvalidReply("The account server's reply has no user");
    // The user is built with masterPassword_, the same password that was sent to the server.
    ReportSuccess(TUser::CreateFromFields(AccountFields(*user), masterPassword_));
}

void TLoginChecker::LoginFailure(THttpRequest& request) {
    // reported_ is already set when OnSuccess reported before throwing, for example when the
    // receiver's LoginSucceeded raised an error.
    if (reported_) {
        // The attempt is over; an error after its outcome (even one raised by the receiver's
        // handling of it) goes to the top level instead of producing a second outcome.
        if (request.Error)
            std::rethrow_exception(request.Error);
        return;
    }
    std::unique_ptr<TUser> stored;
    try {
        // The lookup is done here so that a stored account can be passed to LoginOffline without
        // deriving the key a second time. When no account is found, the message carries the status
        // code instead of OfflineFailure.
        stored = TUser::FindByEmail(email_, masterPassword_);
    } catch (const std::exception& error) {
        ReportFailure(error.what());
        return;
    }
    if (stored)
        LoginOffline(email_, masterPassword_, std::move(stored));
    else
        ReportFailure(TLocalizer::Localize("Error") + " - " + std::to_string(request.ResponseCode));
}

void TLoginChecker::ReportSuccess(std::unique_ptr<TUser> user) {
    // Only the first report reaches the receiver. Later ones, such as a fallback reached after a
    // success, are dropped.
    if (reported_)
        return;
    reported_ = true;
    receiver_.LoginSucceeded(*this, std::move(user));
}

void TLoginChecker::ReportFailure(const std::string& message) {
    if (reported_)
        return;
    reported_ = true;
    receiver_.LoginFailed(*this, message);
}
