/*
 * Runs each user action inside a try block and hands any escaping std::exception to one
 * process-wide handler, printing its message to standard error while none is set.
 */
#include "views/UserAction.h"

#include <cstdio>

namespace {

TUserActionErrorHandler& Handler() {
    // Function-local static, created on first use and empty until SetUserActionErrorHandler fills
    // it.
    static TUserActionErrorHandler handler;
    return handler;
}

} // namespace

TUserActionErrorHandler SetUserActionErrorHandler(TUserActionErrorHandler handler) {
    TUserActionErrorHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

void RunUserAction(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        if (Handler())
            Handler()(error);
        else
            std::fprintf(stderr, "%s\n", error.what());
    }
}
