#include "server/AccountServer.h"

#include "base/Text.h"
#include "server/ConnectionGate.h"
#include "server/HttpStreams.h"
#include "server/SQLiteAccountStore.h"
#include "server/SyncService.h"

#include <httplib.h>
#include <malloc.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kJsonType = "application/json; charset=utf-8";
const char* const kHtmlType = "text/html; charset=utf-8";

// Bodies and replies from this size on are sent in parts, and their memory is handed back to
// the system once the exchange is over: the allocator would otherwise keep a reply's worth in
// every thread's arena that ever built one.
constexpr size_t kLargeExchange = size_t{1} << 20;
constexpr size_t kReplyPart = size_t{64} << 10;
thread_local bool tLargeExchange = false;

// The slowest a body may arrive or a reply be taken, on average, once the read time-out has
// passed: a client on any working line manages it, while one that trickles bytes to keep a
// worker busy is cut.
constexpr double kMinimumBytesPerSecond = 16 * 1024;

class TTransferPace {
public:
    explicit TTransferPace(std::chrono::milliseconds grace)
        : start_(std::chrono::steady_clock::now()), grace_(grace) {}
    bool TooSlow(size_t bytes) const {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
        return elapsed > grace_ && static_cast<double>(bytes) < kMinimumBytesPerSecond * elapsed.count();
    }

private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::milliseconds grace_;
};

// Reads the whole body into `body`, refusing more than `limit` bytes with 413. A declared
// length beyond the limit is read and dropped (the library's own cap bounds it), so that the
// client, still sending, hears the refusal instead of a reset connection. A body that grows
// beyond the limit without a declared length ends the connection.
bool ReadBody(const httplib::Request& request, httplib::Response& response,
              const httplib::ContentReader& reader, size_t limit, std::chrono::milliseconds grace,
              std::string& body) {
    if (request.has_header("Content-Length") &&
        request.get_header_value<uint64_t>("Content-Length") > limit) {
        reader([](const char*, size_t) { return true; });
        response.status = 413;
        return false;
    }
    if (request.has_header("Content-Length"))
        body.reserve(static_cast<size_t>(request.get_header_value<uint64_t>("Content-Length")));
    bool tooLarge = false;
    const TTransferPace pace(grace);
    const bool complete = reader([&](const char* data, size_t length) {
        if (body.size() + length > limit) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return !pace.TooSlow(body.size());
    });
    tLargeExchange = tLargeExchange || body.capacity() >= kLargeExchange;
    if (complete)
        return true;
    response.status = tooLarge || response.status == 413 ? 413 : 400;
    response.set_header("Connection", "close");
    return false;
}

// The program posts application/x-www-form-urlencoded; parameters such as a charset may follow.
bool IsFormBody(const httplib::Request& request) {
    const std::string type = request.get_header_value("Content-Type");
    return EqualsIgnoringAsciiCase(TrimChars(std::string_view(type).substr(0, type.find(';')), " \t"),
                                   "application/x-www-form-urlencoded");
}

void SendPage(httplib::Response& response, TPageReply reply) {
    response.status = reply.Status;
    // Pages carry their own style and pictures; nothing else may be loaded, framed or posted to
    // another site.
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; style-src 'unsafe-inline'; img-src data:; "
                        "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cache-Control", "no-store");
    response.body = std::move(reply.Html);
    response.set_header("Content-Type", kHtmlType);
}

void SendJson(httplib::Response& response, TApiReply reply, std::chrono::milliseconds grace = {}) {
    response.status = reply.Status;
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    if (reply.Body.size() < kLargeExchange) {
        response.body = std::move(reply.Body);
        response.set_header("Content-Type", kJsonType);
        return;
    }
    // A large reply goes out in parts from the one text, with its length announced as for any
    // other reply; a client that takes it too slowly is cut.
    tLargeExchange = true;
    auto body = std::make_shared<std::string>(std::move(reply.Body));
    auto pace = std::make_shared<TTransferPace>(grace);
    response.set_content_provider(body->size(), kJsonType,
                                  [body, pace](size_t offset, size_t length, httplib::DataSink& sink) {
                                      if (pace->TooSlow(offset))
                                          return false;
                                      return sink.write(body->data() + offset, std::min(length, kReplyPart));
                                  });
}

// The client's address for the throttle. Behind the reverse proxy every connection comes from
// the proxy, which names the client in X-Real-IP (set by the proxy, replacing whatever the client
// sent); from anyone else the header is ignored, or a guesser could name any address it liked.
std::string ClientAddress(const httplib::Request& request, const std::string& trustedProxy) {
    if (!trustedProxy.empty() && request.remote_addr == trustedProxy) {
        const std::string real = request.get_header_value("X-Real-IP");
        if (!real.empty())
            return real;
    }
    return request.remote_addr;
}

bool IsApiPath(const std::string& path) {
    return path.rfind("/api/", 0) == 0;
}

} // namespace

std::string ServerDatabasePath(const std::string& dataFolder) {
    return (fs::path(dataFolder) / "tessarine-server.sqlite").string();
}

void PrepareDataFolder(const std::string& dataFolder) {
    if (dataFolder.empty())
        throw std::runtime_error("no data folder given");
    if (!fs::exists(dataFolder)) {
        fs::create_directories(dataFolder);
        fs::permissions(dataFolder, fs::perms::owner_all, fs::perm_options::replace);
    }
    if (!fs::is_directory(dataFolder))
        throw std::runtime_error("the data folder " + dataFolder + " is not a folder");
}

std::string ServerLockPath(const std::string& dataFolder) {
    return (fs::path(dataFolder) / "tessarine-server.lock").string();
}

TDataFolderLock::TDataFolderLock(const std::string& dataFolder) {
    const std::string path = ServerLockPath(dataFolder);
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    // The lock goes with the descriptor, so a server that dies, even by kill -9, frees the folder.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK)
            throw std::runtime_error("another tessarine-server is using the data folder " + dataFolder);
        throw std::runtime_error("cannot lock " + path + ": " + std::strerror(error));
    }
}

TDataFolderLock::~TDataFolderLock() {
    if (fd_ >= 0)
        close(fd_);
}

namespace {

// The HTTP library serves each accepted connection on a thread of its pool, which it hands over
// before a byte of the request has arrived. These servers hand it to the gate instead, and
// serve it once the gate passes it back, one request per connection.
class TGatedHttp {
public:
    virtual ~TGatedHttp() = default;
    virtual void Serve(int socket) = 0;
    virtual void WidenBacklog() = 0;
    TConnectionGate* Gate = nullptr;
};

template <class Base> class TGatedServer : public Base, public TGatedHttp {
public:
    using Base::Base;

    void Serve(int socket) override {
        const auto readTimeout = std::chrono::seconds(this->read_timeout_sec_) +
                                 std::chrono::microseconds(this->read_timeout_usec_);
        const auto writeTimeout = std::chrono::seconds(this->write_timeout_sec_) +
                                  std::chrono::microseconds(this->write_timeout_usec_);
        bool closed = false;
        if constexpr (std::is_base_of_v<httplib::SSLServer, Base>) {
            TTlsStream stream(socket, this->ssl_context(), readTimeout, writeTimeout);
            if (stream.Open())
                this->process_request(stream, true, closed, nullptr);
        } else {
            TSocketStream stream(socket, readTimeout, writeTimeout);
            this->process_request(stream, true, closed, nullptr);
        }
        shutdown(socket, SHUT_RDWR);
        close(socket);
    }
    // The library listens with a backlog of 5; a burst of connections would see most of theirs
    // dropped and retried a second later. Listening again on a bound socket changes the backlog.
    void WidenBacklog() override { ::listen(this->svr_sock_, SOMAXCONN); }

private:
    bool process_and_close_socket(socket_t socket) override {
        Gate->Admit(socket);
        return true;
    }
};

// The library's queue of connections, replaced by one that admits them to the gate at once on
// the listening thread (admitting never blocks).
class TAdmitQueue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> admit) override { admit(); }
    void shutdown() override {}
};

} // namespace

struct TAccountServer::Http {
    std::unique_ptr<httplib::Server> server;
    TGatedHttp* gated = nullptr;
    std::unique_ptr<TConnectionGate> gate;
    bool https = false;
};

TAccountServer::TAccountServer(TServerOptions options) : options_(std::move(options)) {
    // The certificate first: a server that cannot serve leaves no data folder behind.
    http_ = std::make_unique<Http>();
    if (!options_.CertificateFile.empty() || !options_.KeyFile.empty()) {
        if (options_.CertificateFile.empty() || options_.KeyFile.empty())
            throw std::runtime_error("HTTPS needs both a certificate and a key");
        auto server = std::make_unique<TGatedServer<httplib::SSLServer>>(options_.CertificateFile.c_str(),
                                                                         options_.KeyFile.c_str());
        http_->gated = server.get();
        http_->server = std::move(server);
        http_->https = true;
        if (!http_->server->is_valid())
            throw std::runtime_error("the certificate or key could not be loaded");
    } else {
        auto server = std::make_unique<TGatedServer<httplib::Server>>();
        http_->gated = server.get();
        http_->server = std::move(server);
    }

    if (IsPostgresUrl(options_.Database)) {
        // Any number of servers share the database; nothing of it lives in a folder here.
        store_ = OpenAccountStore(options_.Database);
    } else {
        OpenFolderStore();
    }
    authenticator_ =
        std::make_unique<TAuthenticator>(*store_, options_.Authentication, store_->SharedThrottle());
    service_ = std::make_unique<TSyncService>(*store_, *authenticator_);
    pages_ = std::make_unique<TPages>(*authenticator_, options_.Site);
    Route();
}

void TAccountServer::OpenFolderStore() {
    PrepareDataFolder(options_.DataFolder);
    // Two servers on one folder would each answer from their own caches and limits; the second
    // one must not start.
    folderLock_ = std::make_unique<TDataFolderLock>(options_.DataFolder);
    store_ = std::make_unique<TSQLiteAccountStore>(ServerDatabasePath(options_.DataFolder));
    // The database holds password hashes, data keys and vault contents: its owner alone may read it.
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path file = ServerDatabasePath(options_.DataFolder) + suffix;
        if (fs::exists(file, ignored))
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                            ignored);
    }
}

TAccountServer::~TAccountServer() {
    if (http_ && http_->server)
        http_->server->stop();
    if (http_ && http_->gate)
        http_->gate->Stop();
}

bool TAccountServer::IsHttps() const {
    return http_->https;
}

std::string TAccountServer::BaseUrl() const {
    const bool ipv6 = options_.Host.find(':') != std::string::npos;
    return std::string(IsHttps() ? "https://" : "http://") +
           (ipv6 ? "[" + options_.Host + "]" : options_.Host) + ":" + std::to_string(port_);
}

void TAccountServer::Route() {
    httplib::Server& server = *http_->server;
    server.set_payload_max_length(std::max(options_.SyncBodyLimit, options_.FormBodyLimit));
    server.set_tcp_nodelay(true);
    // The library's default asks for SO_REUSEPORT, with which a second server binds the same
    // address and the kernel shares the connections between the two. SO_REUSEADDR alone still
    // lets a restarted server bind at once, while a running one keeps the address to itself.
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // One request per connection: a connection kept open for a next request would hold its
    // worker while it idles. The program opens a connection for every request anyway.
    server.set_keep_alive_max_count(1);
    const auto timeout = options_.Connections.ReadTimeout;
    server.set_read_timeout(timeout);
    server.set_write_timeout(timeout);

    TGateOptions gateOptions = options_.Connections;
    gateOptions.ReadsRequests = !http_->https;
    gateOptions.BodyPrefix = options_.FormBodyLimit;
    http_->gate = std::make_unique<TConnectionGate>(gateOptions, [this](int socket) {
        tLargeExchange = false;
        http_->gated->Serve(socket);
        if (tLargeExchange)
            malloc_trim(0);
    });
    http_->gated->Gate = http_->gate.get();
    server.new_task_queue = [] { return new TAdmitQueue; };

    using ApiMethod = TApiReply (TSyncService::*)(std::string_view, std::string_view);
    const auto api = [this](ApiMethod method, size_t limit) {
        return [this, method, limit](const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader& reader) {
            std::string body;
            if (!ReadBody(request, response, reader, limit, options_.Connections.ReadTimeout, body))
                return;
            if (!IsFormBody(request))
                return SendJson(response, {200, service_->Refusal(failed_text::Unreadable)});
            TApiReply reply =
                (service_.get()->*method)(body, ClientAddress(request, options_.Connections.TrustedProxy));
            std::string().swap(body);
            SendJson(response, std::move(reply), options_.Connections.ReadTimeout);
        };
    };
    server.Post(R"(/api/v1/login\.php)", api(&TSyncService::Login, options_.FormBodyLimit));
    server.Post(R"(/api/v1/sync\.php)", api(&TSyncService::Sync, options_.SyncBodyLimit));
    server.Post(R"(/api/v1/syncdone\.php)", api(&TSyncService::SyncDone, options_.FormBodyLimit));

    using PageMethod = TPageReply (TPages::*)() const;
    const auto page = [this](const std::string& path, PageMethod method) {
        http_->server->Get(path, [this, method](const httplib::Request&, httplib::Response& response) {
            SendPage(response, (pages_.get()->*method)());
        });
        if (path != "/") {
            const std::string target = path;
            http_->server->Get(path.substr(0, path.size() - 1),
                               [target](const httplib::Request&, httplib::Response& response) {
                                   response.set_redirect(target, 301);
                               });
        }
    };
    page("/", &TPages::Home);
    page("/signup/", &TPages::SignUpForm);
    page("/forgot-password/", &TPages::ForgotPassword);
    page("/change-password/", &TPages::ChangePasswordForm);
    page("/contact/", &TPages::Contact);
    page("/help-us/", &TPages::HelpUs);

    using FormMethod = TPageReply (TPages::*)(std::string_view, std::string_view);
    const auto form = [this](const std::string& path, FormMethod method) {
        const auto handler = [this, method](const httplib::Request& request, httplib::Response& response,
                                            const httplib::ContentReader& reader) {
            std::string body;
            if (!ReadBody(request, response, reader, options_.FormBodyLimit, options_.Connections.ReadTimeout,
                          body))
                return;
            SendPage(response, (pages_.get()->*method)(
                                   body, ClientAddress(request, options_.Connections.TrustedProxy)));
        };
        http_->server->Post(path, handler);
        http_->server->Post(path.substr(0, path.size() - 1), handler);
    };
    form("/signup/", &TPages::SignUp);
    form("/change-password/", &TPages::ChangePassword);

    server.set_exception_handler(
        [this](const httplib::Request& request, httplib::Response& response, std::exception_ptr error) {
            try {
                if (error)
                    std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tessarine-server: %s %s failed: %s\n", request.method.c_str(),
                             request.path.c_str(), e.what());
            } catch (...) {
                std::fprintf(stderr, "tessarine-server: %s %s failed\n", request.method.c_str(),
                             request.path.c_str());
            }
            response.body.clear();
            response.status = 500;
        });

    // Fills in the body of replies that have none: library refusals such as 404 or 413.
    const httplib::Server::HandlerWithResponse fillError = [this](const httplib::Request& request,
                                                                  httplib::Response& response) {
        if (!response.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        const int status = response.status;
        if (IsApiPath(request.path)) {
            const char* text = status == 413   ? "The request is too large."
                               : status == 404 ? "There is no such service on this server."
                               : status >= 500 ? failed_text::ServerError
                                               : failed_text::Unreadable;
            SendJson(response, {status, service_->Refusal(text)});
        } else if (status == 404) {
            SendPage(response, pages_->NotFound());
        } else if (status == 413) {
            SendPage(response, pages_->Error(413, "Too much data",
                                             "The form sent more data than this server accepts."));
        } else if (status >= 500) {
            SendPage(response, pages_->Error(status, "Server error",
                                             "Something went wrong on the server. Please try again later."));
        } else {
            SendPage(response, pages_->Error(status, "Request not understood",
                                             "The server could not understand this request."));
        }
        return httplib::Server::HandlerResponse::Handled;
    };
    server.set_error_handler(fillError);
}

int TAccountServer::Bind() {
    httplib::Server& server = *http_->server;
    errno = 0;
    const bool bound = options_.Port == 0 ? (port_ = server.bind_to_any_port(options_.Host)) > 0
                                          : server.bind_to_port(options_.Host, options_.Port);
    if (!bound) {
        const int error = errno;
        const std::string address = options_.Host + ":" + std::to_string(options_.Port);
        if (error == EADDRINUSE)
            throw std::runtime_error("cannot listen on " + address +
                                     ": the address is in use (is another server running on it?)");
        throw std::runtime_error("cannot listen on " + address +
                                 (error ? std::string(": ") + std::strerror(error) : std::string()));
    }
    if (options_.Port != 0)
        port_ = options_.Port;
    http_->gated->WidenBacklog();
    return port_;
}

bool TAccountServer::Run() {
    running_ = true;
    if (stopping_) {
        running_ = false;
        return true;
    }
    const bool served = http_->server->listen_after_bind();
    // Requests under way finish; connections whose request has not arrived are closed.
    http_->gate->Stop();
    running_ = false;
    return served;
}

void TAccountServer::Stop() {
    stopping_ = true;
    // The library's stop does nothing until its listener loop has begun: a stop that comes while
    // Run is starting waits for that, or else it would be lost and the server would serve on.
    while (running_ && !http_->server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http_->server->stop();
}
