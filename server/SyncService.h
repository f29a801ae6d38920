#pragma once
// The three requests the program sends: login, sync and the done notice. Each takes the form
// body as posted and gives the status and JSON text of the reply; HTTP stays outside.
//
// Every reply carries "successful" and "servertimestamp". A refusal (wrong password, unknown
// account, wrong client key, too many failures, a body or field that cannot be read) is status
// 200 with "successful" 0 and a "failedtext" a person can read: the program shows that text
// for a login. Status 500 is kept for the server's own failures, after which the program falls
// back to its local record.
//
// A sync request may carry "synctag", a random tag the client keeps for one sign-in.
// Credentials stored from that request carry the tag, and a later request with the same tag does
// not receive them back while nobody else has changed them: without it, every upload came down
// again in the next cycle, since a cycle's new synchronisation time cannot be later than the
// time its own uploads are stamped with. A request without the tag is answered as before.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TAccountStore;
class TAuthenticator;

struct TApiReply {
    int Status = 200;
    std::string Body;
};

// The client key every request must carry as "secretkey".
inline constexpr std::string_view kClientSecretKey = "5a1f0c7e93b24d68e1a07c3b95";

// How far before the client's "lastsynctime" a sync reply reaches back. The client takes that
// time from its own clock plus an offset rounded to whole seconds, so it may run up to a second
// ahead of the server's; without this margin a change stored in that second would never reach it.
inline constexpr int64_t kSyncLookBackSeconds = 2;

namespace failed_text {
inline constexpr const char* WrongCredentials = "The email address or master password is incorrect.";
inline constexpr const char* WrongClientKey =
    "This program is not allowed to use this server. Please use the Tessarine program.";
inline constexpr const char* Unreadable = "The request could not be read.";
inline constexpr const char* ServerError =
    "The server could not complete the request. Please try again later.";
// "Too many failed attempts. Please wait N seconds (or minutes) and try again."
std::string TooManyAttempts(int64_t waitSeconds);
} // namespace failed_text

class TSyncService {
public:
    using UnixClock = std::function<int64_t()>;

    TSyncService(TAccountStore& store, TAuthenticator& authenticator, UnixClock unixNow = {});

    TApiReply Login(std::string_view body, std::string_view address);
    TApiReply Sync(std::string_view body, std::string_view address);
    TApiReply SyncDone(std::string_view body, std::string_view address);

    // A refusal with the given text, as every endpoint sends it.
    std::string Refusal(std::string_view failedText) const;

private:
    struct Caller;
    template <class Handler>
    TApiReply Handle(std::string_view body, std::string_view address, Handler handler);

    TAccountStore& store_;
    TAuthenticator& authenticator_;
    UnixClock unixNow_;
};

int64_t SystemUnixNow();
