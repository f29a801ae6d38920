#pragma once
// The real tessarine-server for end-to-end tests: started on a free loopback port with a
// temporary data folder, stopped and cleaned up when the object goes. Accounts are created
// through the binary's add-account command, and requests are posted as the program posts them:
// form-encoded bodies with the program's content type.

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

using FormList = std::vector<std::pair<std::string, std::string>>;

// "name=value&..." with the program's encoding of each value.
std::string FormBody(const FormList& fields);

// The client key the program sends as "secretkey".
extern const char* const kTestClientKey;

class ServerProcess {
public:
    // Starts the server with `--data` on a new temporary folder (unless the extra arguments name
    // a `--database`), `--listen 127.0.0.1:0` and the extra arguments; waits (with a deadline) until it
    // accepts connections. Raises std::runtime_error when it does not come up.
    explicit ServerProcess(std::vector<std::string> extraArguments = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Sends SIGTERM and waits for the exit; returns the exit status (-1 when it had to be killed).
    int Stop();
    bool IsRunning();

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" (or https when started with a certificate): what the program's
    // configuration would name.
    std::string BaseUrl() const;
    const std::string& DataFolder() const { return dataFolder_; }
    // What the server keeps its accounts in: the PostgreSQL address, or the SQLite file's path.
    std::string Database() const;
    pid_t Pid() const { return pid_; }
    // The server's resident memory in bytes (VmRSS), 0 when it cannot be read.
    size_t ResidentBytes() const;

    // Runs "tessarine-server --data DIR add-account EMAIL" (or --database URL) with the password on standard
    // input and returns the new account's number; raises std::runtime_error when the command fails.
    int64_t AddAccount(const std::string& email, const std::string& password) const;

    // A client for this server (keep-alive off, nothing compressed, generous time-outs, no
    // certificate check).
    std::unique_ptr<httplib::Client> Client() const;
    httplib::Result Post(const std::string& path, const std::string& body,
                         const std::string& contentType = "application/x-www-form-urlencoded") const;
    httplib::Result PostForm(const std::string& path, const FormList& fields) const;
    httplib::Result Get(const std::string& path) const;

    // The program's three requests, with its fields in its order and the right client key.
    httplib::Result Login(const std::string& email, const std::string& password) const;
    httplib::Result Sync(const std::string& email, const std::string& password, int64_t lastSyncTime,
                         const std::string& param) const;
    httplib::Result SyncDone(const std::string& email, const std::string& password, int64_t lastSyncTime,
                             const std::string& device) const;

private:
    std::string dataFolder_;
    std::string database_; // a PostgreSQL address, or empty
    std::string host_ = "127.0.0.1";
    int port_ = 0;
    bool https_ = false;
    pid_t pid_ = -1;
};

// The path of the tessarine-server binary the tests run.
std::string ServerBinary();

// Runs a command with `input` on its standard input; returns its exit status and standard output.
struct CommandResult {
    int ExitStatus = -1;
    std::string Output;
};
CommandResult RunCommand(const std::vector<std::string>& arguments, const std::string& input,
                         std::chrono::seconds timeout = std::chrono::seconds(60));
