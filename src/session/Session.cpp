/*
 * Starts and stops the program's data, runs login attempts through a TLoginChecker and
 * synchronisation cycles through a TSynchronizer, and reports each change to the registered
 * observers. Only the checker and synchronizer held in checker_ and synchronizer_ are listened to:
 * each reply first compares its sender with them, so dropping either one makes its later replies
 * do nothing. Sync requests raise pendingSyncCount_; StartSync takes one at a time, and Finish
 * hands over to SyncFinished, which starts the next or, with none left, completes the queue and
 * purges. Boolean states go through Change, so observers hear of a state only when it flips.
 */
#include "session/Session.h"

#include "base/SQLiteDatabase.h"
#include "model/ApplicationInfo.h"
#include "model/ApplicationPreference.h"
#include "model/Credential.h"
#include "model/Patcher.h"
#include "model/Setting.h"
#include "model/SettingItem.h"
#include "model/User.h"
#include "net/LoginChecker.h"
#include "net/Reachability.h"
#include "net/Synchronizer.h"
#include "session/ApplicationContext.h"

#include <algorithm>

TSession::TSession() = default;

TSession::~TSession() {
    // Observers may be gone already; nothing that ends here is told.
    observers_.clear();
    // The attempt goes before the user, so a late login reply is compared with a null checker and
    // ignored.
    checker_.reset();
    ReleaseUser();
    // With the observers already cleared, none of the Change calls inside Stop reaches anyone.
    if (started_)
        Stop();
}

void TSession::Start(const std::string& applicationFolder) {
    TApplicationContext& context = Context();
    try {
        // The preference file read below is looked up under context.ApplicationFolder, which is
        // set here.
        context.SetFolders(applicationFolder.empty() ? ExecutableFolder() : applicationFolder);
        context.OpenDatabase();
        started_ = true;
        ApplicationInfo = std::make_unique<TApplicationInfo>();
        // When PatchGlobal returns true for the stored global version, that version is set to the
        // running application's version.
        if (TPatcher::PatchGlobal(ApplicationInfo->GetGlobalVersion()))
            ApplicationInfo->SetGlobalVersion(ApplicationInfo->GetApplicationVersion());
        // A run starts on the local clock; the first online login replaces the offset.
        context.ServerTimeOffset = 0;
        Preference = TApplicationPreference::Load(context.ApplicationFolder + "preference.txt");
    } catch (...) {
        // Nothing half-started stays behind: the caller sees the error and an empty session.
        Stop();
        // The same exception goes on to the caller, after Stop has set started_ back to false.
        throw;
    }
}

void TSession::Stop() {
    // Reset first, so a login reply arriving later finds no matching checker and is ignored.
    checker_.reset();
    // The running cycle belongs to the user and goes first; then the order of a closing window.
    synchronizer_.reset();
    EndQueue();
    Context().Database.reset();
    Context().CurrentUser.reset();
    Preference.reset();
    ApplicationInfo.reset();
    started_ = false;
}

void TSession::AddObserver(TSessionObserver& observer) {
    // An observer already in the list is not added twice, so it hears each notice once.
    if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end())
        observers_.push_back(&observer);
}

void TSession::RemoveObserver(TSessionObserver& observer) {
    std::erase(observers_, &observer);
}

template <typename Notice> void TSession::Notify(Notice notice) {
    // A copy, so that an observer may remove itself (or another) while it is told.
    const auto observers = observers_;
    for (TSessionObserver* observer : observers) {
        // Only observers still registered when their turn comes are told; one removed by an
        // earlier observer is skipped.
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
            notice(*observer);
    }
}

bool TSession::SignedIn() const {
    return Context().CurrentUser != nullptr;
}

void TSession::Login(const std::string& email, const std::string& masterPassword) {
    if (checker_)
        return;
    bool local = false;
    // An account not found with these credentials goes online; a found one goes offline only when
    // its "locallogin" item exists and reads as on, e.g. "1" or "TRUE", not "0".
    if (const auto stored = TUser::FindByEmail(email, masterPassword)) {
        const TSettingItem* item = TSettingItem::Find("locallogin", stored->GetSetting());
        local = item && SettingIsOn(item->Value);
    }
    if (local)
        StartLocalLogin(email, masterPassword);
    else
        StartOnlineLogin(email, masterPassword);
}

void TSession::StartOnlineLogin(const std::string& email, const std::string& masterPassword) {
    // Progress shows only for the online attempt; on the local path loginProgress_ stays off, so
    // LoginSucceeded's Change to false reports nothing.
    Change(loginProgress_, true, &TSessionObserver::OnLoginProgress);
    Change(loginPanelEnabled_, false, &TSessionObserver::OnLoginPanelEnabled);
    checker_ = TLoginChecker::Create(*this);
    // A local copy keeps the checker alive through the call: a reply arriving within it moves
    // checker_ away, and the checker would otherwise be destroyed while its own method still runs.
    const auto checker = checker_;
    checker->Login(email, masterPassword);
}

void TSession::StartLocalLogin(const std::string& email, const std::string& masterPassword) {
    Change(loginPanelEnabled_, false, &TSessionObserver::OnLoginPanelEnabled);
    checker_ = TLoginChecker::Create(*this);
    const auto checker = checker_;
    checker->LoginOffline(email, masterPassword);
}

void TSession::LoginSucceeded(TLoginChecker& checker, std::unique_ptr<TUser> user) {
    // A reply from a checker that was dropped or replaced is ignored.
    if (&checker != checker_.get())
        return;
    // Released first, so that an error below still ends the attempt.
    const auto attempt = std::move(checker_);
    Change(loginPanelEnabled_, true, &TSessionObserver::OnLoginPanelEnabled);
    loginFailure_.clear();
    TUser::Save(*user);
    user->MasterPassword = checker.MasterPassword();
    if (Preference) {
        Preference->SetLastEmail(checker.Email());
        Preference->SetRememberLastEmail(RememberEmail);
    }
    // Whatever ran for the previous user goes with it.
    ReleaseUser();
    Context().CurrentUser = std::move(user);
    if (!ApplicationInfo)
        ApplicationInfo = std::make_unique<TApplicationInfo>();
    // The user's version step runs for the new CurrentUser; ApplicationInfo is created here when
    // Start has not run.
    if (TPatcher::PatchUser(ApplicationInfo->GetUserVersion()))
        ApplicationInfo->SetUserVersion(ApplicationInfo->GetApplicationVersion());
    Change(loginProgress_, false, &TSessionObserver::OnLoginProgress);
    Notify([](TSessionObserver& observer) { observer.OnSignedIn(); });
    // The automatic request still passes RequestSync's checks: no connection, or "standalonemode"
    // on, means no cycle.
    if (SyncAfterLogin)
        RequestSync(false);
}

void TSession::LoginFailed(TLoginChecker& checker, const std::string& message) {
    if (&checker != checker_.get())
        return;
    const auto attempt = std::move(checker_);
    Change(loginProgress_, false, &TSessionObserver::OnLoginProgress);
    Change(loginPanelEnabled_, true, &TSessionObserver::OnLoginPanelEnabled);
    loginFailure_ = message;
    Notify([&](TSessionObserver& observer) { observer.OnLoginFailed(message); });
}

void TSession::ReenableLoginPanel(TLoginChecker&) {
    Change(loginPanelEnabled_, true, &TSessionObserver::OnLoginPanelEnabled);
}

void TSession::Logout(bool animated) {
    if (!SignedIn())
        return;
    ReleaseUser();
    // Observers hear of the sign-out after the user and the queue are gone, so SignedIn() already
    // answers false.
    Notify([&](TSessionObserver& observer) { observer.OnSignedOut(animated); });
}

void TSession::ReleaseUser() {
    // The running cycle and its replies belong to the user who leaves: dropped, they touch
    // nothing, and the queue starts empty for the next one.
    synchronizer_.reset();
    EndQueue();
    Context().CurrentUser.reset();
}

void TSession::SettingTapped(const std::string& itemName) {
    if (itemName == "logout")
        Logout(true);
    else if (itemName == "syncnow")
        RequestSync(true);
}

void TSession::SettingChanged(TSettingItem& item, const std::string& value) {
    if (!SignedIn())
        return;
    TUser& user = *Context().CurrentUser;
    item.Value = value;
    TSetting::Save(user.GetSetting(), user.UniqueId, user.EncryptionKey);
}

bool TSession::StandaloneMode() {
    if (!SignedIn())
        return false;
    const TSettingItem* item = TSettingItem::Find("standalonemode", Context().CurrentUser->GetSetting());
    return item && SettingIsOn(item->Value);
}

void TSession::RequestSync(bool manual) {
    if (!TReachability::IsConnected())
        return;
    if (!manual && StandaloneMode())
        return;
    if (manual)
        Change(manualSyncRunning_, true, &TSessionObserver::OnManualSyncRunning);
    QueueSync();
}

void TSession::QueueSync() {
    // Counts one more waiting request. Example: idle, one request gives 1, StartSync takes it back
    // to 0 and runs; two more arriving during that cycle give 2, so two further cycles follow
    // before the queue completes.
    pendingSyncCount_ = std::max(pendingSyncCount_ + 1, 1);
    if (!syncing_)
        StartSync();
}

void TSession::StartSync() {
    // The title status turns on before the sign-in check, so with nobody signed in observers see
    // it turn on and, through EndQueue, straight back off.
    Change(titleStatusRunning_, true, &TSessionObserver::OnTitleStatusRunning);
    if (!SignedIn()) {
        // Nobody to synchronise for: end the queue instead of leaving it marked as running.
        EndQueue();
        return;
    }
    syncing_ = true;
    pendingSyncCount_ = std::max(pendingSyncCount_ - 1, 0);
    synchronizer_ = TSynchronizer::Create(*this);
    // Held locally for the same reason as the login checker: a reply within Sync may reset
    // synchronizer_.
    const auto synchronizer = synchronizer_;
    Notify([&](TSessionObserver& observer) { observer.OnSyncStarted(*synchronizer); });
    synchronizer->Sync(*Context().CurrentUser);
}

void TSession::SyncSucceeded(TSynchronizer& synchronizer) {
    Finish(synchronizer, true);
}

void TSession::SyncFailed(TSynchronizer& synchronizer) {
    Finish(synchronizer, false);
}

void TSession::Finish(TSynchronizer& synchronizer, bool succeeded) {
    if (&synchronizer != synchronizer_.get())
        return;
    // Kept alive while the observers look at it; SyncFinished releases the session's hold.
    const auto cycle = synchronizer_;
    ++(succeeded ? succeededSyncs_ : failedSyncs_);
    TSyncOutcome outcome;
    outcome.Succeeded = succeeded;
    if (!succeeded)
        outcome.Failure = synchronizer.Failure();
    Notify([&](TSessionObserver& observer) { observer.OnSyncFinished(synchronizer, outcome); });
    // An observer may have signed the user out; the cycle is then over already.
    if (&synchronizer == synchronizer_.get())
        SyncFinished(synchronizer);
}

void TSession::SyncFinished(TSynchronizer&) {
    synchronizer_.reset();
    // With requests waiting, the next cycle starts at once and syncing_ stays true; only an empty
    // queue clears it and completes.
    if (pendingSyncCount_ != 0) {
        StartSync();
    } else {
        syncing_ = false;
        CompleteSync();
    }
}

void TSession::CompleteSync() {
    // The queue is over even when the purge below fails.
    Change(manualSyncRunning_, false, &TSessionObserver::OnManualSyncRunning);
    Change(titleStatusRunning_, false, &TSessionObserver::OnTitleStatusRunning);
    ++completedQueues_;
    if (SignedIn()) {
        TUser& user = *Context().CurrentUser;
        // Runs once per completed queue, passing the user's last sync time.
        TCredential::PurgeDeleted(user, user.GetLastSyncTime());
    }
}

void TSession::EndQueue() {
    // Pending requests are discarded, not run; used when releasing the user, by Stop, and by
    // StartSync without a user.
    syncing_ = false;
    pendingSyncCount_ = 0;
    Change(manualSyncRunning_, false, &TSessionObserver::OnManualSyncRunning);
    Change(titleStatusRunning_, false, &TSessionObserver::OnTitleStatusRunning);
}

void TSession::Change(bool& state, bool value, void (TSessionObserver::*notice)(bool)) {
    if (state == value)
        return;
    state = value;
    Notify([&](TSessionObserver& observer) { (observer.*notice)(value); });
}
