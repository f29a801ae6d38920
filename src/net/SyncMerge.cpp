#include "net/SyncMerge.h"

#include "base/Runtime.h"
#include "base/SQLiteDatabase.h"
#include "model/Credential.h"
#include "model/User.h"

#include <string>
#include <unordered_set>

TMergeCounts MergeReceived(const std::vector<std::unique_ptr<TCredential>>& received, const TUser& user,
                           TDateTime sentAt) {
    TMergeCounts counts;
    if (received.empty())
        return counts;
    const std::unordered_set<std::string> changedSince = TCredential::IdsModifiedSince(user, sentAt);
    // Which of them the user already has, asked once per reply rather than once per row: this
    // decides between insert and update as TCredential::Save does.
    std::unordered_set<std::string> existing = TCredential::ExistingIds(received, user);

    // One transaction for the whole reply: row by row, autocommit costs a disk sync per row.
    TSQLiteTransaction transaction(Runtime().OpenedDatabase());
    try {
        for (const auto& credential : received) {
            if (changedSince.count(credential->UniqueId)) {
                ++counts.Kept;
                continue;
            }
            if (existing.insert(credential->UniqueId).second)
                TCredential::Insert(*credential, user);
            else
                TCredential::Update(*credential, user);
            ++counts.Stored;
        }
    } catch (...) {
        transaction.Commit();
        throw;
    }
    transaction.Commit();
    return counts;
}
