#pragma once
// The outcomes of a login attempt and of a synchronisation cycle, as the session that started
// them receives them. Every call arrives on the main thread. The session core implements both.

#include <memory>
#include <string>

class TLoginChecker;
class TSynchronizer;
class TUser;

class TLoginReceiver {
public:
    virtual ~TLoginReceiver() = default;
    // The account to sign in with; the receiver takes it over. Exactly one of LoginSucceeded and
    // LoginFailed arrives per attempt; the receiver may release the checker inside either.
    virtual void LoginSucceeded(TLoginChecker& checker, std::unique_ptr<TUser> user) = 0;
    // The refusal as the checker composed it: the server's text, the local refusal, or the
    // translated word "Error" followed by " - " and the status code. The receiver passes the
    // whole message through the localizer once more to show it.
    virtual void LoginFailed(TLoginChecker& checker, const std::string& message) = 0;
    // The account server answered (any 2xx status): the login panel may be used again. Arrives
    // before the outcome of that reply.
    virtual void ReenableLoginPanel(TLoginChecker& checker) = 0;
};

class TSyncReceiver {
public:
    virtual ~TSyncReceiver() = default;
    // Exactly one of the two arrives per cycle; the receiver may release the synchronizer inside
    // either. A synchronizer released earlier (at logout) reports nothing and touches nothing.
    virtual void SyncSucceeded(TSynchronizer& synchronizer) = 0;
    virtual void SyncFailed(TSynchronizer& synchronizer) = 0;
};

class TSessionReceiver : public TLoginReceiver, public TSyncReceiver {};
