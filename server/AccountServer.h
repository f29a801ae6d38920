#pragma once
// The running account server: the store, the password checks, the protocol and the web pages
// behind one HTTP (or HTTPS) listener. Connections wait at the gate until their request has
// arrived and are then served by its workers; the store serialises what reaches the database.

#include "server/Authenticator.h"
#include "server/ConnectionGate.h"
#include "server/Pages.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

class TAccountStore;
class TSyncService;

struct TServerOptions {
    // The SQLite store's folder; not needed with a PostgreSQL database.
    std::string DataFolder;
    // "postgresql://…": the database several servers share. Empty: the data folder's SQLite file.
    std::string Database;
    std::string Host = "127.0.0.1";
    int Port = 8787; // 0: any free port
    // Both set: serve HTTPS with this PEM certificate and key.
    std::string CertificateFile;
    std::string KeyFile;
    TAuthenticatorOptions Authentication;
    TSiteOptions Site;
    size_t SyncBodyLimit = size_t{32} << 20;
    size_t FormBodyLimit = size_t{64} << 10;
    // Workers, their share per client address and the read time-out (for a request to arrive,
    // and for any silence within a body or reply).
    TGateOptions Connections;
};

// The database file the server keeps in its data folder, created with the folder on first use.
std::string ServerDatabasePath(const std::string& dataFolder);
// Creates the data folder (readable by its owner only) when it is missing.
void PrepareDataFolder(const std::string& dataFolder);

// Holds the data folder for one server process: an exclusive flock on a file in it, released
// when the process ends however it ends. Raises std::runtime_error when another process holds it.
class TDataFolderLock {
public:
    explicit TDataFolderLock(const std::string& dataFolder);
    ~TDataFolderLock();
    TDataFolderLock(const TDataFolderLock&) = delete;
    TDataFolderLock& operator=(const TDataFolderLock&) = delete;

private:
    int fd_ = -1;
};

class TAccountServer {
public:
    // Opens the data folder and its database; raises an exception when either fails.
    explicit TAccountServer(TServerOptions options);
    ~TAccountServer();
    TAccountServer(const TAccountServer&) = delete;
    TAccountServer& operator=(const TAccountServer&) = delete;

    // Opens the listening socket and returns its port; raises std::runtime_error when it cannot
    // (address in use, certificate unreadable).
    int Bind();
    // Serves until Stop is called; false when serving failed. Returns at once after a Stop.
    bool Run();
    // Ends Run from any thread, also when it comes before Run or while Run is starting.
    void Stop();

    int Port() const { return port_; }
    bool IsHttps() const;
    // "http://HOST:PORT" or "https://HOST:PORT", once bound.
    std::string BaseUrl() const;

    TAccountStore& Store() { return *store_; }
    TAuthenticator& Authenticator() { return *authenticator_; }
    TSyncService& Service() { return *service_; }

private:
    struct Http;
    void OpenFolderStore();
    void Route();

    TServerOptions options_;
    std::unique_ptr<TDataFolderLock> folderLock_;
    std::unique_ptr<TAccountStore> store_;
    std::unique_ptr<TAuthenticator> authenticator_;
    std::unique_ptr<TSyncService> service_;
    std::unique_ptr<TPages> pages_;
    std::unique_ptr<Http> http_;
    int port_ = -1;
    std::atomic<bool> running_ = false;
    std::atomic<bool> stopping_ = false;
};
