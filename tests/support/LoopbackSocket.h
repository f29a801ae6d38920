#pragma once
// A bare TCP connection to a server on loopback, from a chosen loopback address (any of
// 127.0.0.0/8 reaches it), so that tests can play several clients, and clients that send
// slowly or not at all. Requests are written by hand; nothing is sent unless asked.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

// A TCP socket bound to a free loopback port, whose address is written to `address`; -1 when
// none can be had.
inline int BindLoopback(sockaddr_in& address) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class LoopbackSocket {
public:
    using Clock = std::chrono::steady_clock;

    LoopbackSocket(int port, const std::string& from = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            throw std::runtime_error("socket failed");
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        const int yes = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            close(fd_);
            throw std::runtime_error("cannot connect from " + from + ": " + std::to_string(errno));
        }
    }
    ~LoopbackSocket() {
        if (fd_ >= 0)
            close(fd_);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // False when the server has closed the connection.
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t count = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            sent += static_cast<size_t>(count);
        }
        return true;
    }

    // Reads until the server closes the connection or the deadline passes; what arrived.
    std::string ReadToEnd(Clock::time_point deadline) {
        std::string text;
        char buffer[65536];
        while (!closed_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd poller{fd_, POLLIN, 0};
            if (poll(&poller, 1, static_cast<int>(left.count())) <= 0)
                continue;
            const ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
            if (count <= 0)
                closed_ = true;
            else
                text.append(buffer, static_cast<size_t>(count));
        }
        return text;
    }

    // Whether the server closed the connection before the deadline (what it sent is dropped).
    bool ClosedBy(Clock::time_point deadline) {
        ReadToEnd(deadline);
        return closed_;
    }

private:
    int fd_ = -1;
    bool closed_ = false;
};

// A POST of a form body from the given loopback address; the whole reply, head and body, or
// an empty text when none came within the time-out.
inline std::string PostFrom(int port, const std::string& from, const std::string& path,
                            const std::string& body, std::chrono::seconds timeout = std::chrono::seconds(30),
                            const std::string& extraHeaders = {}) {
    LoopbackSocket socket(port, from);
    socket.Send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders +
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
    return socket.ReadToEnd(LoopbackSocket::Clock::now() + timeout);
}

// The body of a whole reply.
inline std::string BodyOf(const std::string& reply) {
    const size_t start = reply.find("\r\n\r\n");
    return start == std::string::npos ? std::string() : reply.substr(start + 4);
}
