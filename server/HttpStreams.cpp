/*
 * Adapts a connected socket, bare or under OpenSSL, to the HTTP library's stream interface. Each
 * read or write first waits with poll for at most the stream's time-out and returns -1 when it
 * passes. The TLS stream lays the handshake, SSL_read and SSL_write over the same waits, and the
 * socket options set in the constructor bound the blocking calls OpenSSL makes inside them. Open
 * must succeed before the TLS stream reads or writes.
 */
#include "server/HttpStreams.h"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace {

// Rounds up, so a time-out below one millisecond does not become a poll of zero that returns at
// once: 1500 µs gives 2 ms.
int Milliseconds(std::chrono::microseconds timeout) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(timeout).count());
}

void AddressOf(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

} // namespace

TSocketStream::TSocketStream(int socket, std::chrono::microseconds readTimeout,
                             std::chrono::microseconds writeTimeout)
    : socket_(socket), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {
    // Blocking calls (those inside TLS) are bounded by the same time-outs as the waits.
    const auto setTimeout = [socket](int option, std::chrono::microseconds timeout) {
        timeval value{};
        // Splits microseconds into the timeval fields: 1500000 µs gives 1 second and 500000 µs.
        value.tv_sec = static_cast<time_t>(timeout.count() / 1000000);
        value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000000);
        setsockopt(socket, SOL_SOCKET, option, &value, sizeof value);
    };
    setTimeout(SO_RCVTIMEO, readTimeout);
    setTimeout(SO_SNDTIMEO, writeTimeout);
}

bool TSocketStream::WaitFor(short events, std::chrono::microseconds timeout) const {
    pollfd poller{socket_, events, 0};
    for (;;) {
        const int ready = poll(&poller, 1, Milliseconds(timeout));
        if (ready < 0 && errno == EINTR)
            continue;
        // Hang-up and error also count as ready, so the recv or send that follows runs and reports
        // the end or the error instead of waiting out the time-out.
        return ready > 0 && (poller.revents & (events | POLLHUP | POLLERR));
    }
}

bool TSocketStream::is_readable() const {
    return WaitFor(POLLIN, readTimeout_);
}

bool TSocketStream::is_writable() const {
    return WaitFor(POLLOUT, writeTimeout_);
}

ssize_t TSocketStream::read(char* data, size_t size) {
    if (!is_readable())
        return -1;
    for (;;) {
        const ssize_t count = recv(socket_, data, size, 0);
        if (count < 0 && errno == EINTR)
            continue;
        return count;
    }
}

ssize_t TSocketStream::write(const char* data, size_t size) {
    if (!is_writable())
        return -1;
    for (;;) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE, which would end the process.
        const ssize_t count = send(socket_, data, size, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        return count;
    }
}

void TSocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, length, ip, port);
}

void TSocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, length, ip, port);
}

TTlsStream::TTlsStream(int socket, SSL_CTX* context, std::chrono::microseconds readTimeout,
                       std::chrono::microseconds writeTimeout)
    : TSocketStream(socket, readTimeout, writeTimeout), ssl_(SSL_new(context)) {
    if (ssl_)
        SSL_set_fd(ssl_, socket);
}

TTlsStream::~TTlsStream() {
    if (!ssl_)
        return;
    if (open_)
        SSL_shutdown(ssl_);
    SSL_free(ssl_);
    // Clears this thread's OpenSSL error queue so later calls on the same worker thread do not see
    // errors left here.
    ERR_clear_error();
}

bool TTlsStream::Open() {
    // The socket is blocking with receive and send time-outs, so a stalled handshake ends.
    open_ = ssl_ && SSL_accept(ssl_) == 1;
    if (!open_)
        ERR_clear_error();
    return open_;
}

bool TTlsStream::is_readable() const {
    // Bytes OpenSSL has already decrypted and buffered are invisible to poll, so they count as
    // readable first.
    return SSL_pending(ssl_) > 0 || TSocketStream::is_readable();
}

ssize_t TTlsStream::read(char* data, size_t size) {
    if (!open_ || !is_readable())
        return -1;
    // SSL_read takes an int length, so larger requests are cut to INT32_MAX and the caller reads
    // again.
    const int count = SSL_read(ssl_, data, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
    if (count > 0)
        return count;
    const int error = SSL_get_error(ssl_, count);
    ERR_clear_error();
    // A clean TLS close from the peer reads as 0, end of stream, like recv; every other failure is
    // -1.
    return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

ssize_t TTlsStream::write(const char* data, size_t size) {
    if (!open_ || !is_writable())
        return -1;
    const int count = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
    if (count > 0)
        return count;
    ERR_clear_error();
    return -1;
}
