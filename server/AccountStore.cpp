#include "server/AccountStore.h"

#include "base/Text.h"
#include "server/PasswordHasher.h"
#include "server/PostgresAccountStore.h"
#include "server/SQLiteAccountStore.h"

#include <cstring>

namespace {

constexpr size_t kEncryptionKeyLength = 32;
constexpr int64_t kDefaultLevel = 1;
constexpr int64_t kActiveStatus = 1;
constexpr int64_t kDeletedCredential = 1;
// What a deleted credential keeps of its values: nothing. Its identifier, group, status and
// times stay, so that every computer still learns of the deletion.
const char* const kNoValues = "[]";

// The values as the server keeps them: none for a deleted credential.
std::string_view StoredValues(const TCredentialRecord& record) {
    return record.Status == kDeletedCredential ? std::string_view(kNoValues)
                                               : std::string_view(record.ValueJson);
}

} // namespace

std::string_view TrimBlanks(std::string_view text) {
    return TrimChars(text, " \t\r\n");
}

std::string EmailKey(std::string_view email) {
    return AsciiLower(TrimBlanks(email));
}

int64_t RandomAccountNumber() {
    // Positive and within 32 bits, as the program keeps it; seven digits at least, so that
    // numbers of different servers rarely meet on one computer.
    const std::string bytes = RandomBytes(4);
    uint32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    constexpr uint32_t kLowest = 1000000;
    constexpr uint32_t kRange = 0x7FFFFFFFu - kLowest;
    return kLowest + value % kRange;
}

TAccount NewAccount(std::string_view email, std::string_view passwordHash, int64_t now) {
    TAccount account;
    account.UniqueId = RandomAccountNumber();
    account.Email = TrimBlanks(email);
    account.PasswordHash = passwordHash;
    account.EncryptionKey = RandomAlphanumeric(kEncryptionKeyLength);
    account.Level = kDefaultLevel;
    account.CreationDate = now;
    account.ExpiryDate = 0;
    account.Status = kActiveStatus;
    return account;
}

TSyncMerge::TSyncMerge(const std::vector<TCredentialRecord>& uploads) : uploads_(uploads) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(uploads.size());
    identifiers_.reserve(uploads.size());
    for (const auto& upload : uploads) {
        if (seen.insert(upload.UniqueId).second)
            identifiers_.push_back(upload.UniqueId);
    }
}

void TSyncMerge::Apply(std::unordered_map<std::string_view, TCredentialRecord> serverCopies) {
    current_ = std::move(serverCopies);
    for (const auto& [id, copy] : current_)
        existed_.insert(id);
    std::unordered_map<std::string_view, int> occurrences;
    occurrences.reserve(uploads_.size());
    for (const auto& upload : uploads_)
        ++occurrences[upload.UniqueId];

    std::unordered_set<std::string_view> written;
    for (const auto& upload : uploads_) {
        const std::string_view id = upload.UniqueId;
        const auto found = current_.find(id);
        bool store = true;
        bool same = false;
        if (found != current_.end()) {
            const TCredentialRecord& server = found->second;
            same = server.GroupId == upload.GroupId && server.ValueJson == StoredValues(upload) &&
                   server.ModificationTime == upload.ModificationTime && server.Status == upload.Status;
            // Within one second a deletion wins: an active copy of the same second would
            // bring back what a user deleted.
            const bool deletionHolds = server.ModificationTime == upload.ModificationTime &&
                                       server.Status == 1 && upload.Status == 0;
            store = !same && server.ModificationTime <= upload.ModificationTime && !deletionHolds;
        }
        if (store) {
            // Nodes of the map keep their address, so the write may point at the final copy.
            TCredentialRecord& copy = current_[id];
            copy = upload;
            copy.ValueJson = StoredValues(upload);
            if (written.insert(id).second)
                writes_.push_back({&copy, existed_.count(id) > 0});
            ++result_.Stored;
        } else if (same) {
            ++result_.Unchanged;
        } else {
            ++result_.Refused;
        }

        if (occurrences[id] > 1 || (!store && !same)) {
            if (sendBack_.insert(id).second)
                sendBackOrder_.push_back(id);
        } else
            settled_.insert(id);
    }
}

bool TSyncMerge::Wanted(std::string_view uniqueId) const {
    return !settled_.count(uniqueId) && !sendBack_.count(uniqueId);
}

std::vector<TCredentialRecord> TSyncMerge::SentBack() const {
    std::vector<TCredentialRecord> copies;
    copies.reserve(sendBackOrder_.size());
    for (const std::string_view id : sendBackOrder_) {
        const auto found = current_.find(id);
        if (found != current_.end())
            copies.push_back(found->second);
    }
    return copies;
}

bool IsPostgresUrl(std::string_view database) {
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::unique_ptr<TAccountStore> OpenAccountStore(const std::string& database) {
    if (IsPostgresUrl(database))
        return std::make_unique<TPostgresAccountStore>(database);
    return std::make_unique<TSQLiteAccountStore>(database);
}
