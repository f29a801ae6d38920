#pragma once
// The connection a request is read from and its reply written to, as the HTTP library's
// request processing takes it: a plain socket, or TLS over one. The gate hands connections to
// the server only once their request has arrived, so the server serves them itself through
// these instead of through the library's own thread pool. Every wait is bounded by the
// time-outs: a peer that stops reading or sending ends the exchange.

#include <httplib.h>

#include <chrono>
#include <memory>

class TSocketStream : public httplib::Stream {
public:
    TSocketStream(int socket, std::chrono::microseconds readTimeout, std::chrono::microseconds writeTimeout);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* data, size_t size) override;
    ssize_t write(const char* data, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

protected:
    // Waits until the socket can be read (or written); false after the time-out.
    bool WaitFor(short events, std::chrono::microseconds timeout) const;

    int socket_;
    std::chrono::microseconds readTimeout_;
    std::chrono::microseconds writeTimeout_;
};

// TLS on an accepted socket. Open performs the handshake; the stream is usable only after it
// succeeded.
class TTlsStream : public TSocketStream {
public:
    TTlsStream(int socket, SSL_CTX* context, std::chrono::microseconds readTimeout,
               std::chrono::microseconds writeTimeout);
    ~TTlsStream() override;

    bool Open();

    bool is_readable() const override;
    ssize_t read(char* data, size_t size) override;
    ssize_t write(const char* data, size_t size) override;

private:
    SSL* ssl_ = nullptr;
    bool open_ = false;
};
