#include "net/SyncMerge.h"

#include "base/Runtime.h"
#include "base/SQLiteDatabase.h"
#include "model/Credential.h"
#include "model/User.h"
#include "security/Converter.h"

TMergeCounts MergeReceived(const std::vector<std::unique_ptr<TCredential>>& received, const TUser& user,
                           const TSentRows& sent, TDateTime listedFrom,
                           std::unordered_set<std::string>& written) {
    TMergeCounts counts;
    if (received.empty())
        return counts;
    // The local rows of these identifiers, asked once per batch rather than once per row.
    std::unordered_map<std::string, TStoredState> local = TCredential::StoredStates(received, user);
    const int64_t listedFromUnix = TConverter::DateTimeToUnix(listedFrom);

    // One transaction for the whole batch: row by row, autocommit costs a disk sync per row.
    TSQLiteTransaction transaction(Runtime().OpenedDatabase());
    try {
        for (const auto& credential : received) {
            std::string encrypted = TCredential::EncryptedValues(*credential, user);
            const int64_t time = TConverter::DateTimeToUnix(credential->ModificationTime);
            const auto found = local.find(credential->UniqueId);
            if (found != local.end()) {
                TStoredState& row = found->second;
                if (row.ModificationTime == time && row.Status == credential->Status &&
                    row.EncryptedValues == encrypted) {
                    ++counts.Unchanged;
                    continue;
                }
                if (!written.count(credential->UniqueId)) {
                    const auto sentRow = sent.find(credential->UniqueId);
                    const bool unseen = sentRow != sent.end() ? sentRow->second != row.Fingerprint()
                                                              : row.ModificationTime >= listedFromUnix;
                    if (unseen) {
                        ++counts.Kept;
                        continue;
                    }
                }
                TCredential::Update(*credential, user, encrypted);
            } else {
                TCredential::Insert(*credential, user, encrypted);
            }
            local[credential->UniqueId] = TStoredState{time, credential->Status, std::move(encrypted)};
            written.insert(credential->UniqueId);
            ++counts.Stored;
        }
    } catch (...) {
        transaction.Commit();
        throw;
    }
    transaction.Commit();
    return counts;
}
