/*
 * Builds one account server and runs it over HTTP or HTTPS. The constructor chooses a plain or TLS
 * listener from the options and prepares the data folder and its SQLite file. It then builds the
 * store, the authenticator, the sync service and the pages in that order, each holding references
 * to the ones before it, and calls Route. Route sends three POST API paths to TSyncService through
 * a shared body reader, GETs and form POSTs to TPages, and uses error handlers to fill empty
 * replies with JSON or HTML. Callers then Bind, Run on one thread, and may Stop from any thread,
 * which the atomics running_ and stopping_ coordinate.
 */
#include "server/AccountServer.h"

#include "base/Text.h"
#include "server/AccountStore.h"
#include "server/SyncService.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char* const kJsonType = "application/json; charset=utf-8";
const char* const kHtmlType = "text/html; charset=utf-8";

// Reads the whole body into `body`, refusing more than `limit` bytes with 413. A declared
// length beyond the limit is read and dropped (the library's own cap bounds it), so that the
// client, still sending, hears the refusal instead of a reset connection. A body that grows
// beyond the limit without a declared length ends the connection.
bool ReadBody(const httplib::Request& request, httplib::Response& response,
              const httplib::ContentReader& reader, size_t limit, std::string& body) {
    // Checked before any byte is stored: with a declared length of 100000 and a limit of 65536,
    // the body is drained and the reply is 413 with nothing kept.
    if (request.has_header("Content-Length") &&
        request.get_header_value<uint64_t>("Content-Length") > limit) {
        // The sink accepts every chunk, so the whole declared body is consumed and discarded.
        reader([](const char*, size_t) { return true; });
        response.status = 413;
        return false;
    }
    // Reached only when the declared length is within the limit, so the reservation never exceeds
    // the limit.
    if (request.has_header("Content-Length"))
        body.reserve(static_cast<size_t>(request.get_header_value<uint64_t>("Content-Length")));
    bool tooLarge = false;
    const bool complete = reader([&](const char* data, size_t length) {
        // With a limit of 65536 and 60000 bytes already read, a 10000-byte chunk makes 70000, so
        // the read stops and is marked too large.
        if (body.size() + length > limit) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (complete)
        return true;
    // A read that failed without overflowing becomes a 400, but a 413 already in the response
    // stays.
    response.status = tooLarge || response.status == 413 ? 413 : 400;
    // The rest of the body stays unread in the stream, so this connection cannot carry another
    // request.
    response.set_header("Connection", "close");
    return false;
}

// The program posts application/x-www-form-urlencoded; parameters such as a charset may follow.
bool IsFormBody(const httplib::Request& request) {
    const std::string type = request.get_header_value("Content-Type");
    // Only the media type before any ';' is compared, trimmed of spaces and tabs and ignoring
    // case, so "Application/X-WWW-Form-Urlencoded; charset=UTF-8" passes.
    return EqualsIgnoringAsciiCase(TrimChars(std::string_view(type).substr(0, type.find(';')), " \t"),
                                   "application/x-www-form-urlencoded");
}

// Takes the reply by value so that its Html can be moved into the body instead of copied.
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

void SendJson(httplib::Response& response, TApiReply reply) {
    response.status = reply.Status;
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.body = std::move(reply.Body);
    response.set_header("Content-Type", kJsonType);
}

bool IsApiPath(const std::string& path) {
    // rfind from position 0 can only match at the start, so this is a prefix test:
    // "/api/v1/sync.php" matches, while "/x/api/" and "/api" do not.
    return path.rfind("/api/", 0) == 0;
}

} // namespace

std::string ServerDatabasePath(const std::string& dataFolder) {
    return (fs::path(dataFolder) / "tessarine-server.sqlite").string();
}

void PrepareDataFolder(const std::string& dataFolder) {
    if (dataFolder.empty())
        throw std::runtime_error("no data folder given");
    // The mode is replaced only for a folder created here; an existing folder keeps its
    // permissions.
    if (!fs::exists(dataFolder)) {
        fs::create_directories(dataFolder);
        fs::permissions(dataFolder, fs::perms::owner_all, fs::perm_options::replace);
    }
    // Also raises when the path exists but is a regular file.
    if (!fs::is_directory(dataFolder))
        throw std::runtime_error("the data folder " + dataFolder + " is not a folder");
}

struct TAccountServer::Http {
    std::unique_ptr<httplib::Server> server;
    bool https = false;
};

TAccountServer::TAccountServer(TServerOptions options) : options_(std::move(options)) {
    // The certificate first: a server that cannot serve leaves no data folder behind.
    http_ = std::make_unique<Http>();
    // Setting either file asks for HTTPS, and setting only one of them is an error rather than a
    // quiet fall back to HTTP.
    if (!options_.CertificateFile.empty() || !options_.KeyFile.empty()) {
        if (options_.CertificateFile.empty() || options_.KeyFile.empty())
            throw std::runtime_error("HTTPS needs both a certificate and a key");
        http_->server =
            std::make_unique<httplib::SSLServer>(options_.CertificateFile.c_str(), options_.KeyFile.c_str());
        http_->https = true;
        if (!http_->server->is_valid())
            throw std::runtime_error("the certificate or key could not be loaded");
    } else {
        http_->server = std::make_unique<httplib::Server>();
    }

    // Runs after the listener is built, so a bad certificate throws before any folder or database
    // is created.
    PrepareDataFolder(options_.DataFolder);
    store_ = std::make_unique<TAccountStore>(ServerDatabasePath(options_.DataFolder));
    // The database holds password hashes, data keys and vault contents: its owner alone may read it.
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path file = ServerDatabasePath(options_.DataFolder) + suffix;
        if (fs::exists(file, ignored))
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                            ignored);
    }
    // Authenticator and service keep references to *store_, and pages to *authenticator_, so this
    // order of construction is required.
    authenticator_ = std::make_unique<TAuthenticator>(*store_, options_.Authentication);
    service_ = std::make_unique<TSyncService>(*store_, *authenticator_);
    pages_ = std::make_unique<TPages>(*authenticator_, options_.Site);
    Route();
}

TAccountServer::~TAccountServer() {
    // Stops the listener before the members its handlers use are destroyed.
    if (http_ && http_->server)
        http_->server->stop();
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
    // The library cap is the larger of the two limits, so ReadBody applies the smaller form limit
    // on each form route itself.
    server.set_payload_max_length(std::max(options_.SyncBodyLimit, options_.FormBodyLimit));
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100);

    using ApiMethod = TApiReply (TSyncService::*)(std::string_view, std::string_view);
    // Returns one handler per endpoint, bound to a service member function and its body limit.
    const auto api = [this](ApiMethod method, size_t limit) {
        return [this, method, limit](const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader& reader) {
            std::string body;
            if (!ReadBody(request, response, reader, limit, body))
                return;
            // A body that is not a form is answered with status 200 and a refusal in JSON rather
            // than with an HTTP error status.
            if (!IsFormBody(request))
                return SendJson(response, {200, service_->Refusal(failed_text::Unreadable)});
            SendJson(response, (service_.get()->*method)(body, request.remote_addr));
        };
    };
    // Routes are regular expressions, so the dot is escaped to match only a literal '.'.
    server.Post(R"(/api/v1/login\.php)", api(&TSyncService::Login, options_.FormBodyLimit));
    server.Post(R"(/api/v1/sync\.php)", api(&TSyncService::Sync, options_.SyncBodyLimit));
    server.Post(R"(/api/v1/syncdone\.php)", api(&TSyncService::SyncDone, options_.FormBodyLimit));

    using PageMethod = TPageReply (TPages::*)() const;
    // Registers the page and, for any path other than "/", a 301 redirect from the form without
    // the slash, such as "/signup" to "/signup/".
    const auto page = [this](const std::string& path, PageMethod method) {
        http_->server->Get(path, [this, method](const httplib::Request&, httplib::Response& response) {
            SendPage(response, (pages_.get()->*method)());
        });
        if (path != "/") {
            // Copies the path because the lambda outlives the path argument it is given.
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
            if (!ReadBody(request, response, reader, options_.FormBodyLimit, body))
                return;
            SendPage(response, (pages_.get()->*method)(body, request.remote_addr));
        };
        http_->server->Post(path, handler);
        // Both spellings get the same handler, so a form posted to "/signup" is processed
        // directly, with no redirect.
        http_->server->Post(path.substr(0, path.size() - 1), handler);
    };
    form("/signup/", &TPages::SignUp);
    form("/change-password/", &TPages::ChangePassword);

    // Logs the failure and leaves an empty 500, which the error handler below then fills.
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
        // Replies that already have a body are left as they are; empty ones include the 413 and
        // 400 that ReadBody sets without a body.
        if (!response.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        const int status = response.status;
        // API clients always get a JSON refusal; everyone else gets an HTML page chosen by status.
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
    // Port 0 lets the system choose the port, and bind_to_any_port reports it, or a value of 0 or
    // less on failure.
    if (options_.Port == 0) {
        port_ = server.bind_to_any_port(options_.Host);
        if (port_ <= 0)
            throw std::runtime_error("cannot listen on " + options_.Host);
    } else {
        if (!server.bind_to_port(options_.Host, options_.Port))
            throw std::runtime_error("cannot listen on " + options_.Host + ":" +
                                     std::to_string(options_.Port));
        port_ = options_.Port;
    }
    return port_;
}

bool TAccountServer::Run() {
    // Set before stopping_ is read, while Stop sets stopping_ before reading running_: at least
    // one side sees the other, so either Run returns here or Stop waits for the listener.
    running_ = true;
    if (stopping_) {
        running_ = false;
        return true;
    }
    // Blocks while serving and returns after stop is called.
    const bool served = http_->server->listen_after_bind();
    running_ = false;
    return served;
}

void TAccountServer::Stop() {
    stopping_ = true;
    // The library's stop does nothing until its listener loop has begun: a stop that comes while
    // Run is starting waits for that, or else it would be lost and the server would serve on.
    while (running_ && !http_->server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Without a Run, running_ is false and the loop is skipped; stopping_ then makes a later Run
    // return at once.
    http_->server->stop();
}
