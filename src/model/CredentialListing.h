#pragma once
// The active credentials of one group, as the credential list shows them: identifiers, names,
// times and view counts read at once, the values kept encrypted until a credential is opened.
// A row of the list needs only its name, so a group of 100,000 credentials is listed without
// decrypting 100,000 value texts.
//
// Filtering and order are those of TCredential::ListForGroup, which is built on this listing:
// the name contains the search text (SQL LIKE), order 0 by LOWER(name), 1 by view count highest
// first, any other value in the database's own order. The order is taken in memory, exactly as
// SQLite's ORDER BY gives it: SQLite's sorter keeps rows with equal keys in the order it reads
// them, and the listing reads them with the same WHERE, so a stable sort of the same rows gives
// the same sequence, ties included.

#include "base/DateTime.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TCredential;
class TCredentialGroup;
class TUser;

class TCredentialListing {
public:
    // Raises ECredentialError "Stored credential view count is not an integer" for a row whose
    // view count is not an integer, as ListForGroup does; damaged values raise only when that
    // credential is opened.
    static std::unique_ptr<TCredentialListing> ForGroup(const TUser& user, const TCredentialGroup& group,
                                                        int sortOrder, const std::string& searchText);

    size_t Count() const { return rows_.size(); }
    std::string_view UniqueId(size_t row) const { return Text(rows_[row].id); }
    // The stored name column: the value of the credential's "name" item, empty without one.
    std::string_view Name(size_t row) const { return Text(rows_[row].name); }
    int32_t ViewCount(size_t row) const { return rows_[row].viewCount; }
    // Keeps a row's view count in step with what an opened credential stored.
    void SetViewCount(size_t row, int32_t viewCount) { rows_[row].viewCount = viewCount; }

    // The whole credential of a row, its values decrypted now. Raises ECredentialError "Stored
    // credential values are damaged" when they do not decrypt to a list of values.
    std::unique_ptr<TCredential> Credential(size_t row) const;
    // The first row whose identifier equals the text exactly.
    std::optional<size_t> Find(std::string_view uniqueId) const;

    // A number no other listing of this run has: tells the rows of one load from another's.
    uint64_t Serial() const { return serial_; }
    const std::shared_ptr<const TCredentialGroup>& Group() const { return group_; }

private:
    // A text inside text_.
    struct TSpan {
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    struct TRow {
        TSpan id;
        TSpan name;
        TSpan values;
        int64_t time = 0;
        int32_t viewCount = 0;
        bool nullName = false;
    };

    TCredentialListing();
    std::string_view Text(TSpan span) const {
        return std::string_view(text_).substr(span.offset, span.length);
    }
    TSpan Keep(std::string_view text);
    void Sort(int sortOrder);

    // Every text of every row, one after another: one allocation instead of three per row.
    std::string text_;
    std::vector<TRow> rows_;
    std::shared_ptr<const TCredentialGroup> group_;
    std::string key_;
    uint64_t serial_;
};
