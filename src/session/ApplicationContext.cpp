/*
 * Keeps the process-wide context, which calls MakeCurrent when it is built; Reset drops the
 * signed-in user before the runtime's own reset.
 */
#include "session/ApplicationContext.h"

#include "base/SQLiteDatabase.h"
#include "model/User.h"

TApplicationContext::TApplicationContext() { MakeCurrent(); }
TApplicationContext::~TApplicationContext() = default;

void TApplicationContext::Reset() {
    CurrentUser.reset();
    TRuntime::Reset();
}

std::optional<int64_t> TApplicationContext::SignedInUserId() const {
    if (!CurrentUser)
        return std::nullopt;
    return CurrentUser->UniqueId;
}

TApplicationContext& Context() {
    // A function-local static is built on the first call.
    static TApplicationContext context;
    return context;
}
