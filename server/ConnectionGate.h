#pragma once
// Stands between accepted connections and the threads that serve them, so that clients who send
// slowly, or not at all, cannot hold those threads. A connection waits here, on one thread for
// all of them, until its request has arrived: the head and the start of the body (all of a
// small body). Only then does a worker take it. A connection whose request has not arrived
// within the read time-out is answered 408 and closed.
//
// Workers take connections address by address in turn, and no more than a few of one address
// at once, so that one address cannot occupy every worker however many requests it sends.
// IPv6 clients count by their /64 network, which one client usually holds whole.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct TGateOptions {
    size_t Workers = 8;
    size_t WorkersPerAddress = 2;
    std::chrono::milliseconds ReadTimeout{10000};
    // Connections one address may have waiting or queued; beyond, new ones are closed.
    size_t WaitingPerAddress = 256;
    // Connections that may wait in all; beyond, those that have waited longest are closed.
    size_t WaitingTotal = 4096;
    // Plain HTTP: wait for the request head and this much of the body. Behind TLS the bytes
    // cannot be read here, and a connection goes on as soon as its first bytes arrive.
    bool ReadsRequests = true;
    size_t BodyPrefix = size_t{64} << 10;
    // The reverse proxy's IPv4 address, when the server runs behind one. Its connections carry
    // many clients, and it takes whole requests before passing them on: each of its connections
    // counts as a client of its own.
    std::string TrustedProxy;
};

// The request head's length (up to and with the blank line) and what it announces of the body;
// nothing while the head is incomplete.
struct TRequestHead {
    size_t Length = 0;
    size_t ContentLength = 0;
};
bool ParseRequestHead(std::string_view bytes, TRequestHead& head);

// The key one client counts under: its IPv4 address, or the /64 network of its IPv6 address.
std::string ClientKeyOfSocket(int socket);

class TConnectionGate {
public:
    // Serves one connection whose request has arrived, and closes it.
    using Serve = std::function<void(int socket)>;

    TConnectionGate(TGateOptions options, Serve serve);
    ~TConnectionGate();
    TConnectionGate(const TConnectionGate&) = delete;
    TConnectionGate& operator=(const TConnectionGate&) = delete;

    // Takes an accepted connection (and the duty to close it). Never blocks.
    void Admit(int socket);
    // Closes the connections still waiting and lets the workers finish the ones they serve.
    void Stop();

private:
    struct Waiting {
        int socket;
        std::string key;
        std::chrono::steady_clock::time_point deadline;
        int available = -1; // bytes seen at the last look; -1: none yet
    };

    void WaitLoop();
    void WorkLoop();
    // Whether the request on the socket has arrived; false also when it closed (socket = -1).
    bool Arrived(Waiting& waiting);
    void Release(const std::string& key);

    TGateOptions options_;
    Serve serve_;
    int wakeFd_ = -1;

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    bool stopping_ = false;
    std::vector<Waiting> admitted_;      // handed over, not yet looked at
    std::map<std::string, size_t> held_; // waiting or queued, per key
    size_t heldTotal_ = 0;
    std::map<std::string, std::deque<int>> ready_; // arrived, per key
    std::deque<std::string> turns_;                // keys with arrived connections, in turn
    std::map<std::string, size_t> serving_;        // per key

    std::thread waiter_;
    std::vector<std::thread> workers_;
};
