#pragma once
// The session controller without a toolkit: starts the program's data (folders, database, the
// installation's version step, the preference file), signs a user in and out, and runs the queue
// of synchronisations. The window and the command line hold no session rule of their own: they
// call the operations below and follow the changes through a TSessionObserver.
//
// At most one synchronizer runs at a time; requests that arrive meanwhile are counted and run one
// after another; when the queue empties, the deletions the server has confirmed are purged.
//
// All calls, and every outcome, happen on the main thread (the dispatcher's).

#include "net/SessionReceiver.h"

#include <memory>
#include <string>
#include <vector>

class TApplicationInfo;
class TApplicationPreference;
class TSettingItem;

// How a synchronisation cycle ended.
struct TSyncOutcome {
    bool Succeeded = false;
    // Why the cycle failed (TSynchronizer::Failure); empty after a success.
    std::string Failure;
};

// What an observer hears of the session. Every method does nothing unless overridden; each
// state notice (enabled, running) arrives only when the state changes.
class TSessionObserver {
public:
    virtual ~TSessionObserver() = default;

    // A user is signed in (Context().CurrentUser), the user's version step has run, and the
    // automatic synchronisation is about to be requested.
    virtual void OnSignedIn() {}
    // The user was signed out; animated says how the sign-out was asked for (the window slides
    // its login panel back then).
    virtual void OnSignedOut(bool /*animated*/) {}
    // A login attempt was refused, with the message as the login checker composed it; whoever
    // shows it passes it through the localizer.
    virtual void OnLoginFailed(const std::string& /*message*/) {}
    // The login controls may (true) or may not (false) be used.
    virtual void OnLoginPanelEnabled(bool /*enabled*/) {}
    // An online attempt waits for the server (true) or is over (false); an offline attempt ends
    // within the call and shows no progress.
    virtual void OnLoginProgress(bool /*running*/) {}
    // A cycle was started for the signed-in user.
    virtual void OnSyncStarted(TSynchronizer& /*synchronizer*/) {}
    // A cycle ended; the queue goes on after this call.
    virtual void OnSyncFinished(TSynchronizer& /*synchronizer*/, const TSyncOutcome& /*outcome*/) {}
    // The title status runs from the first cycle of a queue until the queue completes.
    virtual void OnTitleStatusRunning(bool /*running*/) {}
    // A manual synchronisation keeps the window disabled until its queue completes.
    virtual void OnManualSyncRunning(bool /*running*/) {}
};

class TSession : public TSessionReceiver {
public:
    TSession();
    // Drops whatever runs (its replies are then ignored), signs the user out, and releases what
    // Start set up, without telling the observers.
    ~TSession() override;
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // Start-up of the program's data, in this order: the folders (the executable's folder when
    // applicationFolder is empty), the database, the application info and the installation's
    // version step, the server clock offset, the preference file. A failure releases what the
    // steps before it set up and raises the failure's error.
    void Start(const std::string& applicationFolder = {});
    // Drops whatever runs and releases the database, the user (without a sign-out notice), the
    // preference file and the application info. Start may run again afterwards.
    void Stop();
    bool Started() const { return started_; }

    // Observers are not owned; one must be removed before it is destroyed.
    void AddObserver(TSessionObserver& observer);
    void RemoveObserver(TSessionObserver& observer);

    // What the login button does: the stored account with "locallogin" on signs in offline,
    // anything else goes online (with the offline fallback). Ignored while an attempt runs.
    void Login(const std::string& email, const std::string& masterPassword);
    void StartOnlineLogin(const std::string& email, const std::string& masterPassword);
    void StartLocalLogin(const std::string& email, const std::string& masterPassword);
    // Releases the user; a running cycle and the requests queued behind it are dropped, so their
    // replies touch nothing and the queue ends idle. Nothing happens when nobody is signed in.
    void Logout(bool animated = false);

    // Ignored without a network connection; an automatic request also while the user's
    // "standalonemode" is on.
    void RequestSync(bool manual);
    void QueueSync();
    void StartSync();
    void SyncFinished(TSynchronizer& synchronizer);
    void CompleteSync();

    // The settings cells that concern the session: "logout" signs out (animated), "syncnow"
    // asks for a manual synchronisation; any other name does nothing.
    void SettingTapped(const std::string& itemName);
    // A settings value the user edited, in the signed-in user's document: set, then the whole
    // document stored at once under the user's key. Nothing happens when nobody is signed in.
    void SettingChanged(TSettingItem& item, const std::string& value);

    // TSessionReceiver
    void LoginSucceeded(TLoginChecker& checker, std::unique_ptr<TUser> user) override;
    void LoginFailed(TLoginChecker& checker, const std::string& message) override;
    void ReenableLoginPanel(TLoginChecker& checker) override;
    void SyncSucceeded(TSynchronizer& synchronizer) override;
    void SyncFailed(TSynchronizer& synchronizer) override;

    // Whether a successful login requests the automatic synchronisation (on by default).
    bool SyncAfterLogin = true;
    // The preference file. Start loads it; when set, a successful login records the address in
    // it, remembering it or not as RememberEmail says (the login panel's check box).
    std::unique_ptr<TApplicationPreference> Preference;
    bool RememberEmail = false;
    // The installation's and the accounts' data versions; Start creates it.
    std::unique_ptr<TApplicationInfo> ApplicationInfo;

    bool SignedIn() const;
    bool LoginRunning() const { return checker_ != nullptr; }
    bool LoginPanelEnabled() const { return loginPanelEnabled_; }
    // The message of the last failed attempt, not yet localized; empty after a success.
    const std::string& LoginFailure() const { return loginFailure_; }
    bool Syncing() const { return syncing_; }
    int PendingSyncCount() const { return pendingSyncCount_; }
    bool ManualSyncRunning() const { return manualSyncRunning_; }
    bool TitleStatusRunning() const { return titleStatusRunning_; }
    // No login attempt and no synchronisation under way.
    bool Idle() const { return !checker_ && !syncing_; }
    int SucceededSyncs() const { return succeededSyncs_; }
    int FailedSyncs() const { return failedSyncs_; }
    int CompletedQueues() const { return completedQueues_; }

private:
    bool StandaloneMode();
    // Releases the user and whatever runs for the user, without telling the observers.
    void ReleaseUser();
    // Ends the queue without a cycle: nothing runs, nothing waits, nothing is shown.
    void EndQueue();
    void Finish(TSynchronizer& synchronizer, bool succeeded);
    // Sets a state and tells the observers, when it changes.
    void Change(bool& state, bool value, void (TSessionObserver::*notice)(bool));
    template <typename Notice> void Notify(Notice notice);

    std::vector<TSessionObserver*> observers_;
    std::shared_ptr<TLoginChecker> checker_;
    std::shared_ptr<TSynchronizer> synchronizer_;
    bool started_ = false;
    bool loginPanelEnabled_ = true;
    bool loginProgress_ = false;
    std::string loginFailure_;
    bool syncing_ = false;
    int pendingSyncCount_ = 0;
    bool manualSyncRunning_ = false;
    bool titleStatusRunning_ = false;
    int succeededSyncs_ = 0;
    int failedSyncs_ = 0;
    int completedQueues_ = 0;
};
