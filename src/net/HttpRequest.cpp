/*
 * Builds requests, wipes their secret texts when they are destroyed, and on the main thread turns
 * what the worker left (replied_, body_) into handler calls: OnSuccess for a 2xx reply, and
 * OnFailure otherwise or after OnSuccess throws.
 */
#include "net/HttpRequest.h"

#include "base/Errors.h"
#include "net/ConnectionThread.h"
#include "net/Dispatcher.h"
#include "net/ServerConfiguration.h"

#include <openssl/crypto.h>

namespace {

void Wipe(std::string& text) {
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
}

} // namespace

// The dispatcher is captured at construction, so a later SetMainThreadDispatcher call leaves
// requests that already exist on the old one.
THttpRequest::THttpRequest() : Dispatcher(MainThreadDispatcher()) {}

THttpRequest::~THttpRequest() {
    Wipe(PostData);
    Wipe(ResponseText);
    Wipe(body_);
}

std::shared_ptr<THttpRequest> THttpRequest::Create() {
    return std::make_shared<THttpRequest>();
}

std::shared_ptr<THttpRequest> THttpRequest::CreateFor(const TServerConfiguration& configuration,
                                                      std::string_view path) {
    auto request = Create();
    request->URL = configuration.ApiUrl(path);
    // The configuration gives seconds and the request counts milliseconds, so 15 becomes 15000.
    request->ConnectTimeout = configuration.ConnectTimeout * 1000;
    request->StallTimeout = configuration.StallTimeout * 1000;
    return request;
}

void THttpRequest::Start() {
    if (!Dispatcher)
        throw Exception("No main thread dispatcher is set for the request");
    TConnectionThread::Start(shared_from_this());
}

void THttpRequest::Deliver() {
    // The handlers are bound to their receiver: when it is gone, so is everything they would use.
    std::shared_ptr<const void> receiver;
    if (hasReceiver_) {
        receiver = receiver_.lock();
        if (!receiver)
            return;
    }
    if (replied_) {
        // The reply text moves into ResponseText only here, on the main thread, so the handlers
        // find it there.
        ResponseText = std::move(body_);
        if (!OnSuccess)
            return;
        try {
            // A copy, so that a handler may reset the request's handlers while it runs.
            const THandler handler = OnSuccess;
            handler(*this);
            return;
        } catch (...) {
            // The error is recorded and control falls through to OnFailure, with ResponseText
            // still holding the reply.
            Error = std::current_exception();
        }
    } else {
        ResponseText.clear();
    }
    if (OnFailure) {
        const THandler handler = OnFailure;
        handler(*this);
    }
}
