#pragma once
// Decides whether an e-mail address and master password open an account: the account server
// when the system reports a network connection, the stored account otherwise and whenever the
// server cannot be asked. Reports exactly one outcome per attempt to its receiver. A successful
// online check also sets the server clock offset of the application context.

#include <memory>
#include <string>

class THttpRequest;
class TLoginReceiver;
class TUser;

class TLoginChecker : public std::enable_shared_from_this<TLoginChecker> {
    struct TPrivate {};

public:
    static constexpr const char* OfflineFailure = "Please check your email and master password";

    // Checkers live in a shared_ptr: a reply that arrives after the receiver has released the
    // checker is dropped unseen.
    static std::shared_ptr<TLoginChecker> Create(TLoginReceiver& receiver);
    TLoginChecker(TLoginReceiver& receiver, TPrivate);
    // Wipes the master password.
    ~TLoginChecker();
    TLoginChecker(const TLoginChecker&) = delete;
    TLoginChecker& operator=(const TLoginChecker&) = delete;

    // Online when the system reports a connection (the outcome arrives later), offline otherwise
    // (the outcome arrives before the call returns).
    void Login(const std::string& email, const std::string& masterPassword);
    // Sends the login request.
    void LoginOnline(const std::string& email, const std::string& masterPassword);
    // The stored account for the pair, or the failure OfflineFailure. Reports before returning.
    // A caller that has just looked the pair up passes what it found, so that the master
    // password's key is not derived a second time.
    void LoginOffline(const std::string& email, const std::string& masterPassword,
                      std::unique_ptr<TUser> found = nullptr);

    const std::string& Email() const { return email_; }
    const std::string& MasterPassword() const { return masterPassword_; }
    // An outcome has been reported.
    bool Finished() const { return reported_; }

private:
    void LoginSuccess(THttpRequest& request);
    void LoginFailure(THttpRequest& request);
    void ReportSuccess(std::unique_ptr<TUser> user);
    void ReportFailure(const std::string& message);

    TLoginReceiver& receiver_;
    std::string email_;
    std::string masterPassword_;
    bool reported_ = false;
};
