#pragma once
// The session without a window: signs a user in and out and runs the queue of synchronisations,
// as the window's session controller does, for the command-line companion and the tests. At most
// one synchronizer runs at a time; requests that arrive meanwhile are counted and run one after
// another; when the queue empties, the deletions the server has confirmed are purged.
//
// All calls, and every outcome, happen on the main thread (the dispatcher's).

#include "net/SessionReceiver.h"

#include <functional>
#include <memory>
#include <string>

class TApplicationPreference;

class THeadlessSession : public TSessionReceiver {
public:
    THeadlessSession();
    // Drops whatever runs (its replies are then ignored) and signs the user out.
    ~THeadlessSession() override;
    THeadlessSession(const THeadlessSession&) = delete;
    THeadlessSession& operator=(const THeadlessSession&) = delete;

    // What the login button does: the stored account with "locallogin" on signs in offline,
    // anything else goes online (with the offline fallback). Ignored while an attempt runs.
    void Login(const std::string& email, const std::string& masterPassword);
    void StartOnlineLogin(const std::string& email, const std::string& masterPassword);
    void StartLocalLogin(const std::string& email, const std::string& masterPassword);
    // Releases the user; a running cycle and the requests queued behind it are dropped.
    void Logout();

    // Ignored without a network connection; an automatic request also while the user's
    // "standalonemode" is on.
    void RequestSync(bool manual);
    void QueueSync();
    void StartSync();
    void SyncFinished(TSynchronizer& synchronizer);
    void CompleteSync();

    // TSessionReceiver
    void LoginSucceeded(TLoginChecker& checker, std::unique_ptr<TUser> user) override;
    void LoginFailed(TLoginChecker& checker, const std::string& message) override;
    void ReenableLoginPanel(TLoginChecker& checker) override;
    void SyncSucceeded(TSynchronizer& synchronizer) override;
    void SyncFailed(TSynchronizer& synchronizer) override;

    // Whether a successful login requests the automatic synchronisation (on by default).
    bool SyncAfterLogin = true;
    // When set, a successful login records the address in the preference file as the login
    // panel does, remembering it or not as RememberEmail says.
    std::unique_ptr<TApplicationPreference> Preference;
    bool RememberEmail = false;
    // Called after every cycle's outcome has been handled, with whether it succeeded.
    std::function<void(TSynchronizer&, bool)> OnSyncFinished;

    bool SignedIn() const;
    bool LoginRunning() const { return checker_ != nullptr; }
    bool LoginPanelEnabled() const { return loginPanelEnabled_; }
    // The untranslated message of the last failed attempt; empty after a success.
    const std::string& LoginFailure() const { return loginFailure_; }
    bool Syncing() const { return syncing_; }
    int PendingSyncCount() const { return pendingSyncCount_; }
    // A manual synchronisation keeps the window disabled until the queue completes.
    bool ManualSyncRunning() const { return manualSyncRunning_; }
    // The title status runs from the first StartSync to CompleteSync.
    bool TitleStatusRunning() const { return titleStatusRunning_; }
    // No login attempt and no synchronisation under way.
    bool Idle() const { return !checker_ && !syncing_; }
    int SucceededSyncs() const { return succeededSyncs_; }
    int FailedSyncs() const { return failedSyncs_; }
    int CompletedQueues() const { return completedQueues_; }

private:
    bool StandaloneMode();
    // Ends the queue without a cycle: nothing runs, nothing waits, nothing is shown.
    void EndQueue();

    std::shared_ptr<TLoginChecker> checker_;
    std::shared_ptr<TSynchronizer> synchronizer_;
    bool loginPanelEnabled_ = true;
    std::string loginFailure_;
    bool syncing_ = false;
    int pendingSyncCount_ = 0;
    bool manualSyncRunning_ = false;
    bool titleStatusRunning_ = false;
    int succeededSyncs_ = 0;
    int failedSyncs_ = 0;
    int completedQueues_ = 0;
};

// A settings value read as a switch: "1", any other non-zero number, or "true" (any case) is on.
bool SettingIsOn(const std::string& value);
// Whether a settings value reads as a switch at all: "true" or "false" in any letter case, or a
// number (blanks ignored). Where an unreadable value must be refused rather than taken as off.
bool SettingIsSwitchText(const std::string& value);
