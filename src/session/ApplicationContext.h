#pragma once
// The one application context of the process: the runtime (folders, database connection, clock
// and the account server's clock offset) and the signed-in user. The program fills it at start;
// tests fill it per fixture on a temporary program folder. Records and requests below the session
// see it only as their TRuntime.

#include "base/Runtime.h"

#include <memory>

class TUser;

class TApplicationContext : public TRuntime {
public:
    TApplicationContext();
    ~TApplicationContext() override;

    // The signed-in account, or none.
    std::unique_ptr<TUser> CurrentUser;

    // Releases the user and the database, and forgets the folders and the offset.
    void Reset() override;
    std::optional<int64_t> SignedInUserId() const override;
};

// The process-wide context.
TApplicationContext& Context();
