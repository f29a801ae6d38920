#pragma once
// The rule by which the credentials a synchronisation brings are stored in the vault, apart from
// the exchange that brings them: plain records in, rows of the database (Runtime()) out.

#include "base/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TCredential;
class TUser;

// What a cycle sent: each row's fingerprint (TStoredState::Fingerprint) as it was read for the
// change list.
using TSentRows = std::unordered_map<std::string, uint64_t>;

struct TMergeCounts {
    size_t Stored = 0;
    // Not stored: the local copy holds a change the server has not seen yet.
    size_t Kept = 0;
    // Not stored: equal to the local copy already (what this computer sent, coming back).
    size_t Unchanged = 0;

    TMergeCounts& operator+=(const TMergeCounts& other) {
        Stored += other.Stored;
        Kept += other.Kept;
        Unchanged += other.Unchanged;
        return *this;
    }
};

// Stores the received credentials for the user, in order. What the server sends wins over the
// local copy, except over a change the server has not seen: a row written after the cycle read
// it for its change list (its fingerprint is no longer the one in `sent`), or a row changed at or
// after `listedFrom` (the cycle's last synchronisation time) that the cycle has not sent yet. The
// decision compares rows, not clocks: a row stamped in the future by a computer with a fast clock
// is replaced like any other once it has been sent. A copy equal to the local row is not written
// again. A known identifier updates the user's row (its group and view count stay), an unknown one
// is inserted.
//
// `written` collects the identifiers stored by the cycle; a later copy of one of them wins, and
// the cycle does not send them back.
//
// All rows go in one transaction. When storing one fails, the rows stored before it stay
// stored and the error goes on to the caller.
TMergeCounts MergeReceived(const std::vector<std::unique_ptr<TCredential>>& received, const TUser& user,
                           const TSentRows& sent, TDateTime listedFrom,
                           std::unordered_set<std::string>& written);
