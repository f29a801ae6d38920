/*
 * Runs each HTTP POST request on a worker thread of its own with libcurl's multi interface, then
 * hands the outcome back through the request's dispatcher. Start makes a TConnectionThread, adds
 * it to a process-wide registry and starts its thread. Execute runs the transfer and posts a task
 * that removes the worker from the registry, joins its thread and calls Deliver on the request.
 * Abort sets a flag under the worker's mutex and wakes the transfer loop's poll, so the loop ends
 * within a turn. Only a 2xx reply marks the request as replied and hands over its body; a failure
 * fills ErrorText.
 */
#include "net/ConnectionThread.h"

#include "base/Errors.h"
#include "net/Dispatcher.h"
#include "net/HttpRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <list>
#include <system_error>
#include <vector>

// The workers not yet joined. A process-wide static: its destruction at exit aborts and joins
// whatever still runs, so no worker is left touching destroyed data.
class TWorkerRegistry {
public:
    ~TWorkerRegistry() { StopAll(); }

    void Add(std::shared_ptr<TConnectionThread> worker) {
        std::lock_guard lock(mutex_);
        // Ids start at 1 and grow under the lock, so Join finds a worker by id alone.
        worker->id_ = ++lastId_;
        workers_.push_back(std::move(worker));
    }

    // Removes the worker and joins it (outside the lock: it may still be finishing its post).
    void Join(uint64_t id) {
        std::shared_ptr<TConnectionThread> worker;
        {
            std::lock_guard lock(mutex_);
            const auto found = std::find_if(workers_.begin(), workers_.end(),
                                            [id](const auto& item) { return item->id_ == id; });
            // An id already taken out, by StopAll or an earlier Join, returns quietly; a delivery
            // posted after StopAll joins nothing here.
            if (found == workers_.end())
                return;
            // Moving the shared pointer out keeps the worker alive through the join after erase
            // drops the list's copy.
            worker = std::move(*found);
            workers_.erase(found);
        }
        JoinThread(*worker);
    }

    void StopAll() {
        std::list<std::shared_ptr<TConnectionThread>> workers;
        {
            std::lock_guard lock(mutex_);
            // The list is swapped out so that no join happens under the lock; workers added
            // meanwhile land in the emptied list.
            workers.swap(workers_);
        }
        // Every worker is aborted before any is joined, so their transfers wind down together
        // rather than one after another.
        for (auto& worker : workers)
            worker->Abort();
        for (auto& worker : workers)
            JoinThread(*worker);
    }

    size_t Count() {
        std::lock_guard lock(mutex_);
        return workers_.size();
    }

    static void JoinThread(TConnectionThread& worker) {
        if (!worker.thread_.joinable())
            return;
        if (worker.thread_.get_id() == std::this_thread::get_id())
            worker.thread_.detach(); // released on its own thread: it is returning anyway
        else
            worker.thread_.join();
    }

    // Public so that Start can hold it while it sets thread_.
    std::mutex mutex_;

private:
    std::list<std::shared_ptr<TConnectionThread>> workers_;
    uint64_t lastId_ = 0;
};

namespace {

TWorkerRegistry& Registry() {
    // Built on the first call; its destructor runs StopAll at exit.
    static TWorkerRegistry registry;
    return registry;
}

void InitialiseHttpClient() {
    static std::once_flag once;
    // curl_global_init must run once before any handle is made; call_once runs it exactly once
    // even when several threads start requests together.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TReply {
    std::string Body;
    // The most body bytes accepted; with 0 any non-empty body stops the transfer.
    size_t Limit = 0;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<TReply*>(user);
    const size_t length = size * count;
    // With Limit 1000 and 900 bytes held, a 200-byte chunk gives 1100 and stops the transfer.
    if (reply->Body.size() + length > reply->Limit)
        return 0; // ends the transfer with a write error
    reply->Body.append(data, length);
    return length;
}

// Every status line starts a new reply: the body of a redirect or an interim reply never
// reaches the handlers, only the final one.
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    if (length >= 5 && std::equal(data, data + 5, "HTTP/"))
        static_cast<TReply*>(user)->Body.clear();
    return length;
}

// libcurl's *_TIME_T values are microseconds; a failed query leaves 0.
double Seconds(CURL* easy, CURLINFO info) {
    curl_off_t microseconds = 0;
    curl_easy_getinfo(easy, info, &microseconds);
    return static_cast<double>(microseconds) / 1e6;
}

// Handle is null when curl_easy_init fails, which Transfer checks. The header list is freed only
// after the handle that uses it.
struct TEasyHandle {
    CURL* Handle = curl_easy_init();
    curl_slist* Headers = nullptr;
    ~TEasyHandle() {
        curl_easy_cleanup(Handle);
        curl_slist_free_all(Headers);
    }
};

} // namespace

TConnectionThread::TConnectionThread(std::shared_ptr<THttpRequest> request) : request_(std::move(request)) {}

TConnectionThread::~TConnectionThread() {
    // After Registry().Join or StopAll there is nothing left to join.
    TWorkerRegistry::JoinThread(*this);
}

void TConnectionThread::Start(std::shared_ptr<THttpRequest> request) {
    // Checked before anything is registered: without a dispatcher the reply has nowhere to go.
    if (!request->Dispatcher)
        throw Exception("No main thread dispatcher is set for the request");
    InitialiseHttpClient();
    auto worker = std::make_shared<TConnectionThread>(request);
    auto& registry = Registry();
    // Registered before the thread exists, so id_ is set when Execute reads it.
    registry.Add(worker);
    try {
        // Under the registry's lock, so that StopAll and Join never see the thread half made.
        std::lock_guard lock(registry.mutex_);
        worker->thread_ = std::thread([raw = worker.get()] { raw->Execute(); });
    } catch (const std::system_error& error) {
        // The thread was never made, so Join only takes the worker out; the failure then reaches
        // Deliver through the dispatcher like a finished transfer.
        registry.Join(worker->id_);
        request->ErrorText = error.what();
        request->Dispatcher->Post([request] { request->Deliver(); });
    }
}

void TConnectionThread::StopAll() {
    Registry().StopAll();
}

size_t TConnectionThread::Count() {
    return Registry().Count();
}

void TConnectionThread::Abort() {
    std::lock_guard lock(mutex_);
    // Under mutex_ so that the wakeup cannot meet a multi handle that Transfer is clearing.
    aborted_ = true;
    // Before the loop has its multi handle only the flag is set; the loop checks it before its
    // first turn.
    if (multi_)
        curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void TConnectionThread::Execute() {
    // The registry keeps this object alive until the delivery below has joined the thread.
    try {
        Transfer();
    } catch (const std::exception& error) {
        // Only memory can run out here; the request then fails like any broken transfer.
        request_->replied_ = false;
        request_->ErrorText = error.what();
    }
    // Both are taken out first: once the posted task has joined, this object may be destroyed, so
    // the task must not reach back into it.
    const uint64_t id = id_;
    std::shared_ptr<THttpRequest> request = std::move(request_);
    const auto dispatcher = request->Dispatcher;
    dispatcher->Post([request = std::move(request), id] {
        // Join runs before Deliver, so the handlers run with the thread joined and no longer
        // counted.
        Registry().Join(id);
        request->Deliver();
    });
}

void TConnectionThread::Transfer() {
    THttpRequest& request = *request_;
    TEasyHandle easy;
    if (!easy.Handle) {
        // ResponseCode and Times stay unset on this path.
        request.ErrorText = "The HTTP client could not be created";
        return;
    }
    CURL* handle = easy.Handle;
    // libcurl writes a readable message here on failure, which ErrorText prefers to the generic
    // text for the code.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    TReply reply;
    reply.Limit = request.MaxResponseBytes;

    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, request.URL.c_str());
    // Redirect targets are held to the same two schemes by the next line.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Never through a proxy, whatever the environment says.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    // Cookies live in this handle only.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");

    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes: PostData must stay unchanged until the transfer ends;
    // request_ lives on past Transfer.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.PostData.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.PostData.size()));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, request.UserAgent.c_str());
    // A local is enough: curl_slist_append copies the text.
    const std::string contentType = "Content-Type: " + request.ContentType;
    easy.Headers = curl_slist_append(easy.Headers, contentType.c_str());
    // Large bodies would otherwise wait for a "100 Continue" the server need not send.
    easy.Headers = curl_slist_append(easy.Headers, "Expect:");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, easy.Headers);

    // Redirects repeat the same POST with the same body.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    // A 16th redirect ends the transfer with a too-many-redirects error.
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 15L);
    curl_easy_setopt(handle, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));

    if (request.ConnectTimeout > 0)
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.ConnectTimeout));
    // No overall limit: only a reply that stops arriving is given up.
    int32_t stall = request.StallTimeout;
    // The stricter timeout wins: StallTimeout 30000 and ReadTimeout 10000 give 10000 ms; one alone
    // is used as it is.
    if (request.ReadTimeout > 0)
        stall = stall > 0 ? std::min(stall, request.ReadTimeout) : request.ReadTimeout;
    if (stall > 0) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Milliseconds rounded up to whole seconds, at least 1: 10000 gives 10 and 1500 gives 2.
        // Less than one byte a second over that time ends the transfer.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, static_cast<long>((stall + 999) / 1000)));
    }

    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply);

    CURLM* multi = curl_multi_init();
    if (!multi) {
        request.ErrorText = "The HTTP client could not be created";
        return;
    }
    curl_multi_add_handle(multi, handle);
    {
        std::lock_guard lock(mutex_);
        multi_ = multi;
    }
    CURLcode result = CURLE_OK;
    bool finished = false;
    // Each turn drives the transfer, reads finished messages and waits up to 1000 ms for activity;
    // Abort's wakeup cuts the wait short.
    while (!aborted_) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            // A multi error has no transfer code of its own; CURLE_FAILED_INIT is used so that
            // ErrorText gets filled.
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                finished = true;
            }
        }
        // running at 0 without a DONE message leaves result at CURLE_OK, and the status check
        // below decides.
        if (finished || running == 0)
            break;
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Cleared before cleanup, so a later Abort only sets the flag and never wakes a freed
        // multi handle.
        multi_ = nullptr;
    }
    // An abort that came after the transfer finished keeps the transfer's own result.
    if (aborted_ && !finished)
        result = CURLE_ABORTED_BY_CALLBACK;

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // -1 when no status line arrived, as for a failed connection.
    request.ResponseCode = status > 0 ? static_cast<int32_t>(status) : -1;
    request.Times.Connect = Seconds(handle, CURLINFO_CONNECT_TIME_T);
    request.Times.PreTransfer = Seconds(handle, CURLINFO_PRETRANSFER_TIME_T);
    request.Times.StartTransfer = Seconds(handle, CURLINFO_STARTTRANSFER_TIME_T);
    request.Times.Total = Seconds(handle, CURLINFO_TOTAL_TIME_T);
    // The easy handle leaves the multi handle before that is cleaned up; TEasyHandle frees it on
    // return.
    curl_multi_remove_handle(multi, handle);
    curl_multi_cleanup(multi);

    if (result != CURLE_OK) {
        request.ErrorText = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
        return;
    }
    // Any other status is no error here: replied_ is not set and the body is dropped, while
    // ResponseCode still holds the status.
    if (status >= 200 && status <= 299) {
        request.replied_ = true;
        request.body_ = std::move(reply.Body);
    }
}
