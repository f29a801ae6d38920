/*
 * Runs login and synchronisation without a user interface, sharing the signed-in user through
 * Context().CurrentUser. Login chooses an offline or online attempt from the stored user's
 * "locallogin" setting and creates a TLoginChecker, which reports back through LoginSucceeded or
 * LoginFailed. Sync requests are counted in pendingSyncCount_, and StartSync runs one
 * TSynchronizer at a time. SyncFinished starts the next run while requests are pending and
 * otherwise calls CompleteSync. Logout drops the synchronizer and ends the queue.
 */
#include "session/HeadlessSession.h"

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
#include <cstdlib>

namespace {

// The value without blanks, in lower case.
std::string SwitchText(const std::string& value) {
    // Only ASCII A to Z are lowered and other bytes pass unchanged, so " TRUE " becomes "true".
    std::string text;
    for (const char c : value) {
        if (c != ' ' && c != '\t')
            text += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return text;
}

bool ReadsAsNumber(const std::string& text, double& number) {
    // Without this check, strtod on an empty text leaves end on its terminating '\0', and the text
    // would read as 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    // The whole text must parse: for "1x", strtod stops at 'x' and the function returns false.
    return end && *end == '\0';
}

} // namespace

// On for "true" or any nonzero number: " 1 " and "0.5" are on, while "false", "0", "yes" and an
// empty text are off.
bool SettingIsOn(const std::string& value) {
    const std::string text = SwitchText(value);
    if (text == "true")
        return true;
    double number = 0;
    return ReadsAsNumber(text, number) && number != 0;
}

// Reports whether the value is a switch at all, on or off: "false" and "0" count, but "yes" does
// not.
bool SettingIsSwitchText(const std::string& value) {
    const std::string text = SwitchText(value);
    double number = 0;
    return text == "true" || text == "false" || ReadsAsNumber(text, number);
}

THeadlessSession::THeadlessSession() = default;

THeadlessSession::~THeadlessSession() {
    // Once checker_ is reset, any later callback from that checker fails the identity check in
    // LoginSucceeded and LoginFailed.
    checker_.reset();
    if (SignedIn())
        Logout();
}

bool THeadlessSession::SignedIn() const {
    return Context().CurrentUser != nullptr;
}

void THeadlessSession::Login(const std::string& email, const std::string& masterPassword) {
    // An attempt already in progress takes precedence, so a second Login returns without effect.
    if (checker_)
        return;
    bool local = false;
    // The attempt is local only when FindByEmail returns a stored user and that user's
    // "locallogin" setting reads as on.
    if (const auto stored = TUser::FindByEmail(email, masterPassword)) {
        const TSettingItem* item = TSettingItem::Find("locallogin", stored->GetSetting());
        local = item && SettingIsOn(item->Value);
    }
    if (local)
        StartLocalLogin(email, masterPassword);
    else
        StartOnlineLogin(email, masterPassword);
}

void THeadlessSession::StartOnlineLogin(const std::string& email, const std::string& masterPassword) {
    loginPanelEnabled_ = false;
    checker_ = TLoginChecker::Create(*this);
    // The local copy keeps the checker alive if a callback made inside Login resets checker_.
    const auto checker = checker_;
    checker->Login(email, masterPassword);
}

void THeadlessSession::StartLocalLogin(const std::string& email, const std::string& masterPassword) {
    loginPanelEnabled_ = false;
    checker_ = TLoginChecker::Create(*this);
    const auto checker = checker_;
    checker->LoginOffline(email, masterPassword);
}

void THeadlessSession::LoginSucceeded(TLoginChecker& checker, std::unique_ptr<TUser> user) {
    // Replies from a checker that is no longer current are ignored.
    if (&checker != checker_.get())
        return;
    // Released first, so that an error below still ends the attempt.
    const auto attempt = std::move(checker_);
    loginPanelEnabled_ = true;
    loginFailure_.clear();
    TUser::Save(*user);
    user->MasterPassword = checker.MasterPassword();
    if (Preference) {
        Preference->SetLastEmail(checker.Email());
        Preference->SetRememberLastEmail(RememberEmail);
    }
    // Whatever ran for the previous user goes with it.
    if (SignedIn())
        Logout();
    Context().CurrentUser = std::move(user);
    TApplicationInfo info;
    // When PatchUser returns true for the stored user version, that version is set to the
    // application's version.
    if (TPatcher::PatchUser(info.GetUserVersion()))
        info.SetUserVersion(info.GetApplicationVersion());
    // An automatic request, which RequestSync still turns away when there is no connection or
    // standalone mode is on.
    if (SyncAfterLogin)
        RequestSync(false);
}

void THeadlessSession::LoginFailed(TLoginChecker& checker, const std::string& message) {
    if (&checker != checker_.get())
        return;
    checker_.reset();
    loginPanelEnabled_ = true;
    // The message stays until a successful login clears it.
    loginFailure_ = message;
}

// Only the panel is re-enabled: checker_ stays set, so Login still returns early.
void THeadlessSession::ReenableLoginPanel(TLoginChecker&) {
    loginPanelEnabled_ = true;
}

void THeadlessSession::Logout() {
    // The running cycle and its replies belong to the user who leaves: dropped, they touch
    // nothing, and the queue starts empty for the next one.
    synchronizer_.reset();
    EndQueue();
    Context().CurrentUser.reset();
}

bool THeadlessSession::StandaloneMode() {
    if (!SignedIn())
        return false;
    // The mode is read from the signed-in user's "standalonemode" setting through SettingIsOn.
    const TSettingItem* item = TSettingItem::Find("standalonemode", Context().CurrentUser->GetSetting());
    return item && SettingIsOn(item->Value);
}

// Nothing happens without a connection, and automatic requests also stop in standalone mode while
// manual ones go ahead.
void THeadlessSession::RequestSync(bool manual) {
    if (!TReachability::IsConnected())
        return;
    if (!manual && StandaloneMode())
        return;
    if (manual)
        manualSyncRunning_ = true;
    QueueSync();
}

void THeadlessSession::QueueSync() {
    // While a run is in progress, the new request only raises the count and waits for
    // SyncFinished.
    pendingSyncCount_ = std::max(pendingSyncCount_ + 1, 1);
    if (!syncing_)
        StartSync();
}

void THeadlessSession::StartSync() {
    titleStatusRunning_ = true;
    if (!SignedIn()) {
        // Nobody to synchronise for: end the queue instead of leaving it marked as running.
        EndQueue();
        return;
    }
    syncing_ = true;
    // The run that starts here uses up one request: a request made while idle takes the count from
    // 0 to 1 and back to 0, and a request made during that run raises it to 1 for SyncFinished.
    pendingSyncCount_ = std::max(pendingSyncCount_ - 1, 0);
    synchronizer_ = TSynchronizer::Create(*this);
    const auto synchronizer = synchronizer_;
    synchronizer->Sync(*Context().CurrentUser);
}

void THeadlessSession::SyncSucceeded(TSynchronizer& synchronizer) {
    if (&synchronizer != synchronizer_.get())
        return;
    ++succeededSyncs_;
    // OnSyncFinished sees the synchronizer before SyncFinished drops it.
    if (OnSyncFinished)
        OnSyncFinished(synchronizer, true);
    SyncFinished(synchronizer);
}

void THeadlessSession::SyncFailed(TSynchronizer& synchronizer) {
    if (&synchronizer != synchronizer_.get())
        return;
    ++failedSyncs_;
    if (OnSyncFinished)
        OnSyncFinished(synchronizer, false);
    SyncFinished(synchronizer);
}

void THeadlessSession::SyncFinished(TSynchronizer&) {
    synchronizer_.reset();
    // Each request still pending gets a run of its own, and only a count of zero ends the queue.
    if (pendingSyncCount_ != 0) {
        StartSync();
    } else {
        syncing_ = false;
        CompleteSync();
    }
}

void THeadlessSession::CompleteSync() {
    // The queue is over even when the purge below fails.
    manualSyncRunning_ = false;
    titleStatusRunning_ = false;
    // Counts finished queues, not runs: three queued requests give three runs but one completed
    // queue.
    ++completedQueues_;
    if (SignedIn()) {
        TUser& user = *Context().CurrentUser;
        // Deleted credentials are purged against the user's last sync time.
        TCredential::PurgeDeleted(user, user.GetLastSyncTime());
    }
}

// Clears every queue flag but leaves synchronizer_ alone, which Logout resets first.
void THeadlessSession::EndQueue() {
    syncing_ = false;
    pendingSyncCount_ = 0;
    manualSyncRunning_ = false;
    titleStatusRunning_ = false;
}
