/*
 * Applies a batch of received credentials to the user's rows. It reads the stored state of every
 * identifier at once, then decides for each record whether it is unchanged, kept or stored. Stored
 * records are inserted or updated through a TCredentialWriter inside one transaction.
 */
#include "net/SyncMerge.h"

#include "base/Runtime.h"
#include "base/SQLiteDatabase.h"
#include "model/Credential.h"
#include "model/User.h"
#include "security/Converter.h"

#include <sqlite3.h>

#include <optional>

TMergeCounts MergeReceived(const std::vector<std::unique_ptr<TCredential>>& received, const TUser& user,
                           const TSentRows& sent, TDateTime listedFrom,
                           std::unordered_set<std::string>& written) {
    TMergeCounts counts;
    // An empty batch returns before the database or a transaction is touched.
    if (received.empty())
        return counts;
    // The local rows of these identifiers, asked once per batch rather than once per row.
    std::unordered_map<std::string, TStoredState> local = TCredential::StoredStates(received, user);
    const int64_t listedFromUnix = TConverter::DateTimeToUnix(listedFrom);

    // One transaction for the whole batch (unless the caller holds one over several): row by
    // row, autocommit costs a disk sync per row.
    TSQLiteDatabase& database = Runtime().OpenedDatabase();
    std::optional<TSQLiteTransaction> transaction;
    // Autocommit off means the caller already holds a transaction, such as one around a whole
    // reply, so this batch joins it.
    if (sqlite3_get_autocommit(database.Handle()))
        transaction.emplace(database);
    TCredentialWriter writer(user);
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
                // An identifier this cycle already stored skips the check, so a later copy of it
                // replaces the earlier one.
                if (!written.count(credential->UniqueId)) {
                    const auto sentRow = sent.find(credential->UniqueId);
                    // Sent rows are compared by fingerprint, unsent ones by time: with listedFrom
                    // at 1000, an unsent row stamped 1000 is kept and one stamped 999 is replaced.
                    const bool unseen = sentRow != sent.end() ? sentRow->second != row.Fingerprint()
                                                              : row.ModificationTime >= listedFromUnix;
                    if (unseen) {
                        ++counts.Kept;
                        continue;
                    }
                }
                writer.Update(*credential, encrypted);
            } else {
                writer.Insert(*credential, encrypted);
            }
            // Recording the new state lets a second copy in the same batch compare against what
            // was just written.
            local[credential->UniqueId] = TStoredState{time, credential->Status, std::move(encrypted)};
            written.insert(credential->UniqueId);
            ++counts.Stored;
        }
    } catch (...) {
        // Committing before rethrowing keeps the rows stored before the failure.
        if (transaction)
            transaction->Commit();
        throw;
    }
    if (transaction)
        transaction->Commit();
    return counts;
}
