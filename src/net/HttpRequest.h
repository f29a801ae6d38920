#pragma once
// One exchange with the account server: a POST of a form-encoded body whose reply is a JSON
// text. Start hands the request to a worker thread of its own (TConnectionThread) and returns at
// once; the outcome arrives later at one of two handlers, always on the main thread (through the
// request's dispatcher), never on the worker.
//
// Ownership: requests live in a shared_ptr. The caller fills one, sets its handlers and starts
// it, and must not touch it afterwards; the worker and the delivery keep it alive until the
// handlers have run. The handlers receive the request; it is released after them.
//
// Outcomes: a final status of 200 to 299 calls OnSuccess with ResponseText and ResponseCode set.
// Anything else (no connection, a time-out, a read error, a final status outside 2xx, or an error
// raised by OnSuccess) calls OnFailure, with ResponseCode the last status received (-1 for none)
// and ResponseText empty, except after an error in OnSuccess, where the reply text stays.

#include "base/Errors.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TMainThreadDispatcher;
class TServerConfiguration;

// A reply of the account server that the program cannot read.
class EInvalidReply : public Exception {
public:
    using Exception::Exception;
};

class THttpRequest : public std::enable_shared_from_this<THttpRequest> {
public:
    using THandler = std::function<void(THttpRequest&)>;

    static constexpr const char* DefaultUserAgent = "Mozilla/4.0(compatible; MSIE 5.5; Windows NT; DigExt)";
    static constexpr const char* FormContentType = "application/x-www-form-urlencoded";
    // A reply larger than this is refused rather than held in memory (a whole vault is far less).
    static constexpr size_t DefaultMaxResponseBytes = size_t(512) << 20;

    THandler OnSuccess;
    THandler OnFailure;
    std::string URL;
    std::string PostData;
    std::string ResponseText;
    int32_t ResponseCode = -1;
    // Milliseconds to wait for reply data, 0 for no limit. There is never an overall limit: a
    // reply that keeps arriving may take as long as it needs.
    int32_t ReadTimeout = 0;
    std::string UserAgent = DefaultUserAgent;
    std::string ContentType = FormContentType;

    // Milliseconds to wait for the connection (0: the HTTP client's own limit), and milliseconds
    // without a single byte of progress after which the exchange is abandoned (0: none). Both end
    // in OnFailure. The stall limit counts in whole seconds, at least one.
    int32_t ConnectTimeout = 15000;
    int32_t StallTimeout = 60000;
    size_t MaxResponseBytes = DefaultMaxResponseBytes;

    // Set by the worker: why the transfer failed, in the HTTP client's words (empty when a reply
    // with a status arrived), and how long its stages took, in seconds from the start.
    std::string ErrorText;
    struct TTimes {
        double Connect = 0;
        double PreTransfer = 0;   // request about to be sent
        double StartTransfer = 0; // first reply byte
        double Total = 0;
    } Times;
    // The error OnSuccess raised, when the failure came from there.
    std::exception_ptr Error;

    // Delivers the outcome through this dispatcher; the process-wide one by default.
    std::shared_ptr<TMainThreadDispatcher> Dispatcher;

    THttpRequest();
    // The master password and the vault travel in these texts: they are wiped.
    ~THttpRequest();
    THttpRequest(const THttpRequest&) = delete;
    THttpRequest& operator=(const THttpRequest&) = delete;

    static std::shared_ptr<THttpRequest> Create();
    // A request to the configured account server's path, with its time-outs.
    static std::shared_ptr<THttpRequest> CreateFor(const TServerConfiguration& configuration,
                                                   std::string_view path);

    // The object the handlers belong to. When it has been released by the time the request
    // completes (the session ended), no handler runs and nothing of it is touched; while a
    // handler runs it is kept alive, so a handler may release its own object.
    template <class T> void SetReceiver(const std::shared_ptr<T>& receiver) {
        receiver_ = receiver;
        hasReceiver_ = true;
    }

    // Starts the transfer on a worker thread and returns at once. Raises Exception when no
    // dispatcher is set; every network failure arrives at OnFailure instead.
    void Start();

private:
    friend class TConnectionThread;
    // On the main thread: runs the handlers for what the worker left in the request.
    void Deliver();

    std::weak_ptr<const void> receiver_;
    bool hasReceiver_ = false;
    // Set by the worker before delivery.
    bool replied_ = false; // a final status of 200 to 299 arrived
    std::string body_;
};
