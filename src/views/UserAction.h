#pragma once
// User actions (clicks, timer ticks, menu items) run through here: an error that escapes one
// ends that action and is reported, and never unwinds through the toolkit's event dispatch.
// The program reports errors in a message box; until it says how, they go to standard error.

#include <exception>
#include <functional>

void RunUserAction(const std::function<void()>& action);

// Sets how an escaped error is reported; returns the handler it replaces.
using TUserActionErrorHandler = std::function<void(const std::exception&)>;
TUserActionErrorHandler SetUserActionErrorHandler(TUserActionErrorHandler handler);
