/*
 * Reads the active credentials of one user's group with a single query into one shared text
 * buffer, then orders the rows in memory. ForGroup is the only way to build a listing: it calls
 * Keep for each text and Sort once at the end. Rows point into the buffer by offset and length, so
 * the buffer only grows while loading and is left as it is afterwards. Credential decrypts one row
 * on demand with the key and group copied at load time.
 */
#include "model/CredentialListing.h"

#include "base/Runtime.h"
#include "base/SQLiteStatement.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/User.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <numeric>

namespace {

// Starts at 1 and is shared by every listing; the atomic increment keeps serials distinct even
// when listings are built on several threads.
std::atomic<uint64_t> NextSerial{1};

// SQLite's lower() without ICU: ASCII letters only.
char AsciiLower(char c) {
    // Maps only A to Z and leaves every other byte as it is, including each byte of a multi-byte
    // UTF-8 letter, so a lowered key has the same length as its name.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

TCredentialListing::TCredentialListing() : serial_(NextSerial++) {}

TCredentialListing::TSpan TCredentialListing::Keep(std::string_view text) {
    // Offsets and lengths are 32-bit, so the check comes before appending: a total past UINT32_MAX
    // would make a later span point at the wrong text.
    if (text_.size() + text.size() > UINT32_MAX)
        throw ECredentialError("Credential listing is too large");
    const TSpan span{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(text.size())};
    text_.append(text);
    return span;
}

std::unique_ptr<TCredentialListing> TCredentialListing::ForGroup(const TUser& user,
                                                                 const TCredentialGroup& group, int sortOrder,
                                                                 const std::string& searchText) {
    std::unique_ptr<TCredentialListing> listing(new TCredentialListing());
    listing->group_ = std::make_shared<const TCredentialGroup>(group);
    listing->key_ = user.EncryptionKey;

    // No ORDER BY: the rows come in the order SQLite's sorter would receive them.
    std::string sql =
        "SELECT uniqueid, name, valuejson, modificationtime, viewcount FROM credential WHERE userid=?";
    // Parameters are added in the order of their placeholders: the user, then the optional search
    // text, then the group.
    TSQLiteParams params{int64_t{user.UniqueId}};
    if (!searchText.empty()) {
        sql += " AND name LIKE '%' || ? || '%'";
        params.emplace_back(searchText);
    }
    sql += " AND groupid=? AND status=0";
    params.emplace_back(int64_t{group.UniqueId});

    TSQLiteStatement statement(Runtime().OpenedDatabase(), sql);
    statement.BindAll(params);
    while (statement.Step()) {
        TRow row;
        row.id = listing->Keep(statement.ColumnText(0));
        row.nullName = statement.IsNull(1);
        row.name = listing->Keep(statement.ColumnText(1));
        row.values = listing->Keep(statement.ColumnText(2));
        // The integer part, as SQLite converts a number or a text to an integer.
        row.time = statement.ColumnInteger(3);
        row.viewCount = TCredential::StoredViewCount(statement.ColumnText(4));
        listing->rows_.push_back(row);
    }
    listing->Sort(sortOrder);
    return listing;
}

void TCredentialListing::Sort(int sortOrder) {
    if (sortOrder == TCredential::SortByViewCount) {
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const TRow& a, const TRow& b) { return a.viewCount > b.viewCount; });
    } else if (sortOrder == TCredential::SortByName) {
        // The keys as LOWER(name) gives them, compared as SQLite's BINARY collation compares
        // texts (bytes, then length); NULL comes before every text.
        std::string lowered;
        std::vector<uint32_t> keyStart(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i) {
            keyStart[i] = static_cast<uint32_t>(lowered.size());
            const std::string_view name = Text(rows_[i].name);
            std::transform(name.begin(), name.end(), std::back_inserter(lowered), AsciiLower);
        }
        const auto key = [&](uint32_t i) {
            return std::string_view(lowered).substr(keyStart[i], rows_[i].name.length);
        };
        std::vector<uint32_t> order(rows_.size());
        std::iota(order.begin(), order.end(), 0u);
        // Two NULL names compare equal and keep their read order, and a NULL name comes before any
        // text. For the names NULL, "b" and "A", the keys are NULL, "b" and "a", which gives the
        // order NULL, "A", "b".
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            if (rows_[a].nullName || rows_[b].nullName)
                return rows_[a].nullName && !rows_[b].nullName;
            return key(a) < key(b);
        });
        std::vector<TRow> sorted;
        sorted.reserve(rows_.size());
        for (const uint32_t i : order)
            sorted.push_back(rows_[i]);
        rows_ = std::move(sorted);
    }
}

std::unique_ptr<TCredential> TCredentialListing::Credential(size_t row) const {
    const TRow& stored = rows_.at(row);
    return TCredential::FromStored(Text(stored.id), group_, Text(stored.values), key_,
                                   std::to_string(stored.time), stored.viewCount, false);
}

// A linear scan over the rows in their current order, so when identifiers repeat, the earliest row
// in that order is returned.
std::optional<size_t> TCredentialListing::Find(std::string_view uniqueId) const {
    for (size_t row = 0; row < rows_.size(); ++row) {
        if (Text(rows_[row].id) == uniqueId)
            return row;
    }
    return std::nullopt;
}
