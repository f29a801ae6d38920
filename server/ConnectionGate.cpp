/*
 * Holds accepted connections in a waiting room until their request has arrived, then hands them to
 * a fixed pool of worker threads, shared between client addresses. Admit queues a socket from any
 * thread and wakes the waiter thread through an eventfd. WaitLoop polls the waiting sockets, drops
 * the oldest, timed-out or hung-up ones, and moves ready ones into per-address queues. WorkLoop
 * takes addresses in turn from turns_ and caps how many workers serve one address at once. held_
 * counts each address's connections from admission until a worker takes them, serving_ counts
 * those being served, and mutex_ guards both along with the queues.
 */
#include "server/ConnectionGate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

// A head longer than this is handed on as it is, for the HTTP library to refuse.
constexpr size_t kLongestHead = 16 * 1024;
// Has poll report the socket readable only once `bytes` have arrived (or the peer hung up), so
// that a request arriving in pieces wakes the waiting thread once per piece, not without pause.
void WakeAt(int socket, size_t bytes) {
    // SO_RCVLOWAT takes an int, so the byte count is capped at 2^30.
    const int lowat = static_cast<int>(std::min<size_t>(bytes, 1 << 30));
    setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &lowat, sizeof lowat);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The 408 reply is sent without blocking and without SIGPIPE; if the socket cannot take it, the
// reply is lost and the socket is closed anyway.
void CloseQuietly(int socket, bool timedOut) {
    if (timedOut) {
        static const char kTimedOut[] =
            "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        (void)send(socket, kTimedOut, sizeof kTimedOut - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    close(socket);
}

} // namespace

// Only Content-Length is read from the head. Lines without a colon, the request line among them,
// are skipped. Non-digit bytes in the value are ignored, the value is capped at 2^40, and a later
// Content-Length line replaces an earlier one. Length is the offset just past the blank line.
bool ParseRequestHead(std::string_view bytes, TRequestHead& head) {
    const size_t end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return false;
    head.Length = end + 4;
    head.ContentLength = 0;
    std::string_view rest = bytes.substr(0, end);
    while (!rest.empty()) {
        const size_t lineEnd = rest.find("\r\n");
        const std::string_view line = rest.substr(0, lineEnd);
        rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 2);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || !EqualsNoCase(line.substr(0, colon), "content-length"))
            continue;
        size_t value = 0;
        for (const char c : line.substr(colon + 1)) {
            if (c >= '0' && c <= '9')
                value = std::min<size_t>(value * 10 + static_cast<size_t>(c - '0'), size_t{1} << 40);
        }
        head.ContentLength = value;
    }
    return true;
}

// IPv4 addresses are keyed as they are, and IPv4-mapped IPv6 addresses as plain IPv4. Other IPv6
// addresses are keyed by their /64 prefix, since the last 8 bytes are zeroed. A socket whose peer
// cannot be read gets an empty key, which all such sockets share.
std::string ClientKeyOfSocket(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
        return text;
    }
    if (address.ss_family != AF_INET6)
        return {};
    in6_addr ip = reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&ip)) {
        inet_ntop(AF_INET, &ip.s6_addr[12], text, sizeof text);
        return text;
    }
    std::fill(ip.s6_addr + 8, ip.s6_addr + 16, 0);
    inet_ntop(AF_INET6, &ip, text, sizeof text);
    return std::string(text) + "/64";
}

TConnectionGate::TConnectionGate(TGateOptions options, Serve serve)
    : options_(options), serve_(std::move(serve)) {
    // There is at least one worker, and each address may use between one worker and all of them.
    options_.Workers = std::max<size_t>(options_.Workers, 1);
    options_.WorkersPerAddress = std::clamp<size_t>(options_.WorkersPerAddress, 1, options_.Workers);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        throw std::runtime_error(std::string("eventfd failed: ") + std::strerror(errno));
    // The eventfd is made before the threads start, since the waiter polls it from its first
    // round.
    waiter_ = std::thread([this] { WaitLoop(); });
    for (size_t i = 0; i < options_.Workers; ++i)
        workers_.emplace_back([this] { WorkLoop(); });
}

TConnectionGate::~TConnectionGate() {
    Stop();
    close(wakeFd_);
}

void TConnectionGate::Admit(int socket) {
    std::string key = ClientKeyOfSocket(socket);
    // Connections from the trusted proxy get a key per socket, so the per-address limits apply to
    // each proxied connection, not to the proxy as a whole.
    if (!options_.TrustedProxy.empty() && key == options_.TrustedProxy)
        key += "#" + std::to_string(socket);
    {
        std::lock_guard lock(mutex_);
        size_t& held = held_[key];
        // held_[key] creates the entry at zero; a refusal erases it again, so refused addresses
        // leave no entry behind.
        if (stopping_ || held >= options_.WaitingPerAddress) {
            if (held == 0)
                held_.erase(key);
            close(socket);
            return;
        }
        ++held;
        admitted_.push_back({socket, std::move(key), Clock::now() + options_.ReadTimeout});
    }
    // The write to the eventfd interrupts the waiter's poll, so the new socket is polled at once
    // rather than within a second.
    const uint64_t one = 1;
    (void)write(wakeFd_, &one, sizeof one);
}

void TConnectionGate::Stop() {
    {
        std::lock_guard lock(mutex_);
        // A second Stop, once the waiter has been joined, does nothing.
        if (stopping_ && !waiter_.joinable())
            return;
        stopping_ = true;
    }
    const uint64_t one = 1;
    (void)write(wakeFd_, &one, sizeof one);
    workAvailable_.notify_all();
    if (waiter_.joinable())
        waiter_.join();
    for (auto& worker : workers_) {
        if (worker.joinable())
            worker.join();
    }
    // With all threads ended, sockets still in admitted_ or ready_ have no owner and are closed
    // here.
    std::lock_guard lock(mutex_);
    for (const Waiting& waiting : admitted_)
        close(waiting.socket);
    admitted_.clear();
    for (auto& [key, sockets] : ready_) {
        for (const int socket : sockets)
            close(socket);
    }
    ready_.clear();
    turns_.clear();
    held_.clear();
}

bool TConnectionGate::Arrived(Waiting& waiting) {
    int available = 0;
    if (ioctl(waiting.socket, FIONREAD, &available) != 0)
        available = 0;
    // If no new bytes have come since the last look, the wake-up carries no progress and the
    // connection keeps waiting.
    if (available == waiting.available)
        return false;
    if (available == 0) {
        // Readable with nothing to read: the client closed, or the connection failed.
        char byte = 0;
        const ssize_t peeked = recv(waiting.socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            close(waiting.socket);
            waiting.socket = -1;
        }
        return false;
    }
    waiting.available = available;
    if (!options_.ReadsRequests)
        return true;
    std::string bytes(std::min<size_t>(static_cast<size_t>(available), kLongestHead), '\0');
    const ssize_t peeked = recv(waiting.socket, bytes.data(), bytes.size(), MSG_PEEK | MSG_DONTWAIT);
    if (peeked <= 0)
        return false;
    bytes.resize(static_cast<size_t>(peeked));
    TRequestHead head;
    // Without a complete head, the socket waits for one more byte; a head that fills kLongestHead
    // without its blank line needs 0 and passes on. Example: a 200-byte head with Content-Length
    // 5000 and BodyPrefix 1024 needs 1224 bytes, so with 300 available the socket is set to wake
    // at 1224.
    size_t needed = static_cast<size_t>(available) + 1;
    if (ParseRequestHead(bytes, head))
        needed = head.Length + std::min(head.ContentLength, options_.BodyPrefix);
    else if (bytes.size() >= kLongestHead)
        needed = 0;
    if (static_cast<size_t>(available) >= needed) {
        // The worker reads as usual.
        WakeAt(waiting.socket, 1);
        return true;
    }
    WakeAt(waiting.socket, needed);
    return false;
}

void TConnectionGate::WaitLoop() {
    std::vector<Waiting> waiting;
    std::vector<pollfd> polled;
    std::vector<size_t> pollIndex; // where each waiting connection stands in `polled`
    std::vector<std::string> dropped;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                for (const Waiting& w : waiting)
                    close(w.socket);
                return;
            }
            std::move(admitted_.begin(), admitted_.end(), std::back_inserter(waiting));
            admitted_.clear();
        }
        // A full waiting room makes way for newcomers: the connections that have waited
        // longest go first, so that a flood of them cannot keep anyone else out.
        dropped.clear();
        // Every deadline is admission time plus the same ReadTimeout, so the earliest deadlines
        // mark the longest waits. nth_element moves exactly the surplus of those to the front
        // without a full sort.
        if (waiting.size() > options_.WaitingTotal) {
            const auto oldestEnd =
                waiting.begin() + static_cast<ptrdiff_t>(waiting.size() - options_.WaitingTotal);
            std::nth_element(waiting.begin(), oldestEnd, waiting.end(),
                             [](const Waiting& a, const Waiting& b) { return a.deadline < b.deadline; });
            for (auto it = waiting.begin(); it != oldestEnd; ++it) {
                CloseQuietly(it->socket, true);
                dropped.push_back(std::move(it->key));
            }
            waiting.erase(waiting.begin(), oldestEnd);
        }

        // Each connection is polled for the rest of its request (see WakeAt) and for a hang-up.
        polled.assign(1, pollfd{wakeFd_, POLLIN, 0});
        pollIndex.assign(waiting.size(), 0);
        // Poll wakes at the nearest deadline, at most one second ahead, and never with a negative
        // timeout.
        auto wake = Clock::now() + std::chrono::seconds(1);
        for (size_t i = 0; i < waiting.size(); ++i) {
            wake = std::min(wake, waiting[i].deadline);
            pollIndex[i] = polled.size();
            polled.push_back(pollfd{waiting[i].socket, POLLIN | POLLRDHUP, 0});
        }
        const auto timeout =
            std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
        poll(polled.data(), polled.size(), static_cast<int>(std::max<int64_t>(timeout, 0)));
        // Reading the eventfd resets its counter; otherwise poll would report it readable at once
        // in every later round.
        if (polled[0].revents & POLLIN) {
            uint64_t count = 0;
            (void)read(wakeFd_, &count, sizeof count);
        }

        const auto now = Clock::now();
        std::vector<Waiting> still;
        still.reserve(waiting.size());
        std::vector<Waiting> arrived;
        for (size_t i = 0; i < waiting.size(); ++i) {
            Waiting& w = waiting[i];
            const short events = polled[pollIndex[i]].revents;
            if (events != 0 && Arrived(w)) {
                arrived.push_back(std::move(w));
            } else if (w.socket < 0) {
                dropped.push_back(std::move(w.key));
            } else if (now >= w.deadline || (events & (POLLRDHUP | POLLHUP | POLLERR))) {
                // Out of time, or the client hung up on a request that can no longer complete.
                CloseQuietly(w.socket, true);
                dropped.push_back(std::move(w.key));
            } else {
                still.push_back(std::move(w));
            }
        }
        waiting.swap(still);
        if (arrived.empty() && dropped.empty())
            continue;
        {
            std::lock_guard lock(mutex_);
            for (const std::string& key : dropped)
                Release(key);
            for (Waiting& w : arrived) {
                // A key enters turns_ only when its queue goes from empty to non-empty, so turns_
                // lists each address with ready sockets exactly once.
                auto& queue = ready_[w.key];
                if (queue.empty())
                    turns_.push_back(w.key);
                queue.push_back(w.socket);
            }
        }
        workAvailable_.notify_all();
    }
}

void TConnectionGate::Release(const std::string& key) {
    const auto found = held_.find(key);
    if (found != held_.end() && --found->second == 0)
        held_.erase(found);
}

// A worker takes the first address in turns_ that is below its WorkersPerAddress share and serves
// one of its sockets. If more sockets of that address are ready, the address goes to the back of
// turns_, so addresses are served in turn.
void TConnectionGate::WorkLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // The first address in turn that has fewer than its share of workers.
        auto turn = turns_.end();
        workAvailable_.wait(lock, [&] {
            if (stopping_)
                return true;
            turn = std::find_if(turns_.begin(), turns_.end(), [&](const std::string& key) {
                const auto serving = serving_.find(key);
                return serving == serving_.end() || serving->second < options_.WorkersPerAddress;
            });
            return turn != turns_.end();
        });
        if (stopping_)
            return;
        const std::string key = *turn;
        turns_.erase(turn);
        auto& queue = ready_[key];
        const int socket = queue.front();
        queue.pop_front();
        if (queue.empty())
            ready_.erase(key);
        else
            turns_.push_back(key);
        // The connection leaves the waiting count when a worker takes it, so its address may have
        // new connections admitted while this one is served.
        Release(key);
        ++serving_[key];

        lock.unlock();
        try {
            // The gate does not close the socket after serve_ returns; serve_ is left with it.
            serve_(socket);
        } catch (...) {
            // The HTTP library handles its own errors; nothing may end a worker.
        }
        lock.lock();
        if (--serving_[key] == 0)
            serving_.erase(key);
        // All workers are woken, since the freed share may let one of them take this address
        // again.
        workAvailable_.notify_all();
    }
}
