#pragma once
// The worker thread of one request. Each request gets a thread and an HTTP client (a libcurl
// easy handle) of its own; requests share nothing and several may be in flight at once. When the
// transfer ends, the worker posts the delivery of the outcome to the request's dispatcher and
// ends; the delivery, on the main thread, joins it.
//
// Workers never outlive the process's static data: at exit (or on StopAll) every transfer still
// running is aborted and its thread joined. The worker touches only its request, the request's
// dispatcher and its own HTTP client, never the application context.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class THttpRequest;

class TConnectionThread {
public:
    explicit TConnectionThread(std::shared_ptr<THttpRequest> request);
    // Joins the thread (it has ended or is ending by then).
    ~TConnectionThread();
    TConnectionThread(const TConnectionThread&) = delete;
    TConnectionThread& operator=(const TConnectionThread&) = delete;

    // Creates the worker for the request and lets it run at once; returns immediately. When no
    // thread can be created, the request fails (OnFailure, -1) through its dispatcher.
    static void Start(std::shared_ptr<THttpRequest> request);
    // Aborts every running transfer (its request fails with -1 or the last status) and waits for
    // the workers to end. Runs by itself when the process exits.
    static void StopAll();
    // Workers started and not yet joined.
    static size_t Count();

    // Ends the transfer early; the request fails. Callable from any thread.
    void Abort();

private:
    friend class TWorkerRegistry;
    void Execute();
    void Transfer();

    std::shared_ptr<THttpRequest> request_;
    std::thread thread_;
    uint64_t id_ = 0;
    std::mutex mutex_;
    void* multi_ = nullptr; // the transfer's multi handle while it runs, for Abort's wake-up
    std::atomic<bool> aborted_ = false;
};
