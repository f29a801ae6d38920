// tessarine-server: the account server the program signs in to and synchronises with.
//
//   tessarine-server (--data DIR | --database postgresql://…) [--config FILE] [--listen HOST:PORT]
//                    [--cert FILE --key FILE] [--contact EMAIL] [--account-limit N]
//                    [--address-limit N] [--read-timeout SECONDS] [--proxy ADDRESS]
//   tessarine-server (--data DIR | --database URL) add-account EMAIL   (password on standard input)

#include "base/IniFile.h"
#include "server/AccountServer.h"
#include "server/AccountStore.h"
#include "server/Authenticator.h"
#include "server/SQLiteAccountStore.h"
#include "server/SyncService.h"

#include <openssl/crypto.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <malloc.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const kUsage =
    "usage: tessarine-server (--data DIR | --database URL) [--config FILE] [--listen HOST:PORT]\n"
    "                        [--cert FILE --key FILE] [--contact EMAIL] [--account-limit N]\n"
    "                        [--address-limit N] [--read-timeout SECONDS] [--proxy ADDRESS]\n"
    "       tessarine-server (--data DIR | --database URL) add-account EMAIL\n"
    "                        (master password on standard input)\n"
    "\n"
    "  --data DIR           folder of the server's SQLite database, created when missing\n"
    "  --database URL       postgresql://USER@HOST:PORT/NAME: a database several servers share\n"
    "  --config FILE        settings from an INI file's [server] section, named as these options\n"
    "                       without the dashes (options given here win)\n"
    "  --listen HOST:PORT   address to serve on (default 127.0.0.1:8787; port 0 picks a free one)\n"
    "  --cert, --key        PEM certificate and private key: serve HTTPS\n"
    "  --contact EMAIL      address shown on the contact page\n"
    "  --account-limit N    password guesses an account takes at once from addresses it does not\n"
    "                       know, before it takes one a second (default 10)\n"
    "  --address-limit N    password guesses per client address within 15 minutes (default 20)\n"
    "  --proxy ADDRESS      the reverse proxy's IPv4 address: take its X-Real-IP as the client's\n"
    "  --read-timeout N     seconds for a request to arrive, and for any pause in a transfer (default 10)\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "tessarine-server: %s\n%s", message.c_str(), kUsage);
    return 2;
}

bool ParseListen(const std::string& text, std::string& host, int& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string portText = text.substr(colon + 1);
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(portText);
    return port <= 65535;
}

std::optional<int> ParseCount(const std::string& text) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int value = std::stoi(text);
    return value > 0 ? std::optional<int>(value) : std::nullopt;
}

int AddAccount(const TServerOptions& options, const std::string& email) {
    if (!IsPlausibleEmail(std::string(TrimBlanks(email)))) {
        std::fprintf(stderr, "tessarine-server: \"%s\" is not an e-mail address\n", email.c_str());
        return 1;
    }
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty() || password.size() > kMaxPasswordLength) {
        std::fprintf(stderr,
                     "tessarine-server: give the master password (1 to %zu bytes) on standard input\n",
                     kMaxPasswordLength);
        return 1;
    }
    std::unique_ptr<TAccountStore> store;
    if (!options.Database.empty()) {
        store = OpenAccountStore(options.Database);
    } else {
        PrepareDataFolder(options.DataFolder);
        store = std::make_unique<TSQLiteAccountStore>(ServerDatabasePath(options.DataFolder));
    }
    TAuthenticator authenticator(*store);
    try {
        const TAccount account = authenticator.CreateAccount(email, password, SystemUnixNow());
        OPENSSL_cleanse(password.data(), password.size());
        std::printf("%lld\n", static_cast<long long>(account.UniqueId));
        return 0;
    } catch (const EAccountExists& error) {
        OPENSSL_cleanse(password.data(), password.size());
        std::fprintf(stderr, "tessarine-server: %s\n", error.what());
        return 1;
    }
}

// The options an INI file's [server] section names, placed before those of the command line so
// that the command line wins. A database address with its password belongs in such a file
// rather than on a command line that every user of the machine can list. Returns an error text.
std::string PrependConfiguration(std::vector<std::string>& arguments) {
    std::vector<std::string> fromFile;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--config")
            continue;
        if (i + 1 >= arguments.size())
            return "--config needs a value";
        const std::string file = arguments[i + 1];
        if (access(file.c_str(), R_OK) != 0)
            return "cannot read the configuration file " + file;
        arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                        arguments.begin() + static_cast<std::ptrdiff_t>(i + 2));
        --i;
        const TIniFile ini(file);
        for (const char* name : {"data", "database", "listen", "cert", "key", "contact", "account-limit",
                                 "address-limit", "read-timeout", "proxy"}) {
            const std::string setting = ini.ReadString("server", name);
            if (!setting.empty())
                fromFile.insert(fromFile.end(), {std::string("--") + name, setting});
        }
    }
    arguments.insert(arguments.begin(), fromFile.begin(), fromFile.end());
    return {};
}

int Serve(TServerOptions options) {
    // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread,
    // the HTTP library's pool included, inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TAccountServer server(std::move(options));
    server.Bind();
    std::thread signalWaiter([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    });
    // The waiter uses the server, so it must end before the server does, however Run ends: once
    // Run has returned, a stop signal of our own wakes it if no other came.
    struct JoinWaiter {
        std::thread& waiter;
        ~JoinWaiter() {
            pthread_kill(waiter.native_handle(), SIGTERM);
            waiter.join();
        }
    } joinWaiter{signalWaiter};

    std::printf("tessarine-server listening on %s\n", server.BaseUrl().c_str());
    std::fflush(stdout);
    return server.Run() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Files the server creates (its database above all) are for its owner alone.
    umask(0077);
    // A client that hangs up while its reply is written must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    // Large blocks (request bodies, replies, parsed change lists) are mapped on their own and
    // given back when freed. Left to itself, the allocator raises these thresholds after the
    // first large block and then keeps a reply's worth of memory in every worker's arena.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string configError = PrependConfiguration(arguments);
    if (!configError.empty())
        return UsageError(configError);

    TServerOptions options;
    std::vector<std::string> words;
    const size_t count = arguments.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string arg = arguments[i];
        const auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= count) {
                UsageError(std::string(name) + " needs a value");
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--data") {
            const auto v = value("--data");
            if (!v)
                return 2;
            options.DataFolder = *v;
        } else if (arg == "--database") {
            const auto v = value("--database");
            if (!v)
                return 2;
            if (!IsPostgresUrl(*v))
                return UsageError("--database takes a postgresql:// address");
            options.Database = *v;
        } else if (arg == "--listen") {
            const auto v = value("--listen");
            if (!v)
                return 2;
            if (!ParseListen(*v, options.Host, options.Port))
                return UsageError("--listen takes HOST:PORT, not " + *v);
        } else if (arg == "--cert") {
            const auto v = value("--cert");
            if (!v)
                return 2;
            options.CertificateFile = *v;
        } else if (arg == "--key") {
            const auto v = value("--key");
            if (!v)
                return 2;
            options.KeyFile = *v;
        } else if (arg == "--proxy") {
            const auto v = value("--proxy");
            if (!v)
                return 2;
            options.Connections.TrustedProxy = *v;
        } else if (arg == "--contact") {
            const auto v = value("--contact");
            if (!v)
                return 2;
            options.Site.ContactEmail = *v;
        } else if (arg == "--account-limit" || arg == "--address-limit" || arg == "--read-timeout") {
            const auto v = value(arg.c_str());
            if (!v)
                return 2;
            const auto count = ParseCount(*v);
            if (!count)
                return UsageError(arg + " takes a positive number");
            if (arg == "--read-timeout")
                options.Connections.ReadTimeout = std::chrono::seconds(*count);
            else
                (arg == "--account-limit" ? options.Authentication.Throttle.AccountBurst
                                          : options.Authentication.Throttle.AddressFailures) = *count;
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else {
            words.push_back(arg);
        }
    }
    if (options.DataFolder.empty() == options.Database.empty())
        return UsageError("give either --data DIR or --database URL");

    try {
        if (words.empty())
            return Serve(std::move(options));
        if (words[0] == "add-account" && words.size() == 2)
            return AddAccount(options, words[1]);
        return UsageError("unknown command");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessarine-server: %s\n", error.what());
        return 1;
    }
}
