#pragma once
// The rule by which the credentials a synchronisation brings are stored in the vault, apart from
// the exchange that brings them: plain records in, rows of the database (Runtime()) out.

#include "base/DateTime.h"

#include <cstddef>
#include <memory>
#include <vector>

class TCredential;
class TUser;

struct TMergeCounts {
    size_t Stored = 0;
    // Not stored because the local copy changed at or after the send time.
    size_t Kept = 0;
};

// Stores the received credentials for the user, in order. What the server sends wins over the
// local copy (no times are compared: a copy of the same identifier later in the list wins over an
// earlier one), except over a local change made at or after sentAt, the send time N of the
// request on the server's clock: such a change was made while the cycle ran, the server has not
// seen it, and the next cycle, already queued by its save, sends it. A known identifier updates
// the user's row (its group and view count stay), an unknown one is inserted.
//
// All rows go in one transaction. When storing one fails, the rows stored before it stay
// stored and the error goes on to the caller.
TMergeCounts MergeReceived(const std::vector<std::unique_ptr<TCredential>>& received, const TUser& user,
                           TDateTime sentAt);
