/*
 * Starts a private PostgreSQL cluster for the tests and hands out databases on it. The constructor
 * locates the newest installed server programs with ToolFolder, then makes a cluster with initdb
 * in a fresh temporary folder. It starts the cluster with pg_ctl on a probed loopback port,
 * retrying when the port is taken, and the destructor stops it and deletes the folder. Every
 * program runs through RunTool, which quotes the tool path, drops to "nobody" under root and
 * captures the merged output. SharedPostgres keeps one lazily started server per test process, and
 * NewPostgresDatabase creates a uniquely named database on it for each caller.
 */
#include "support/PostgresServer.h"

#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Debian keeps the server programs out of PATH, in the version's own folder; the newest wins.
std::string ToolFolder() {
    // Scans each versioned folder under /usr/lib/postgresql and compares versions as integers
    // parsed from the folder names, so 16 beats 15 and 9 loses to 10. The result stays empty when
    // no folder holds both programs.
    std::string best;
    std::error_code error;
    // The error_code overload leaves the iteration empty instead of throwing when the folder is
    // missing, which is how PostgresInstalled reports false.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const fs::path bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl")) {
            const std::string candidate = bin.string();
            if (best.empty() || std::stoi(entry.path().filename().string()) >
                                    std::stoi(fs::path(best).parent_path().filename().string()))
                best = candidate;
        }
    }
    return best;
}

std::string Quoted(const std::string& text) {
    // Wraps the text for the shell in single quotes, closing and reopening the quote around each
    // embedded quote: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool RunningAsRoot() {
    return geteuid() == 0;
}

} // namespace

int FreeLoopbackPort() {
    sockaddr_in address{};
    const int fd = BindLoopback(address);
    if (fd < 0)
        throw std::runtime_error("no free loopback port");
    // Closing releases the port, so it is only free until someone else binds it; the constructor's
    // retry loop covers that gap.
    close(fd);
    return ntohs(address.sin_port);
}

bool PostgresInstalled() {
    return !ToolFolder().empty();
}

PostgresServer::PostgresServer(bool durable) {
    if (!PostgresInstalled())
        throw std::runtime_error(
            "PostgreSQL's server programs are not installed (scripts/bootstrap installs them)");
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer.
    std::string pattern = (fs::temp_directory_path() / "tessarine-pg-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    folder_ = pattern;
    dataFolder_ = folder_ + "/data";
    if (RunningAsRoot()) {
        // The unprivileged user must be able to reach and own the cluster's folder.
        fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
        if (chown(folder_.c_str(), 65534, 65534) != 0)
            throw std::runtime_error("cannot hand the cluster's folder to nobody");
    }
    std::string output;
    // Trust authentication is what lets Url and createdb connect as postgres without a password.
    if (RunTool("initdb",
                "-D " + Quoted(dataFolder_) + " -U postgres --auth=trust -E UTF8 --no-locale --no-sync",
                &output) != 0)
        throw std::runtime_error("initdb failed: " + output);
    // A port taken between the probe and the start makes pg_ctl fail; try a few.
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
        // Each attempt probes a new port, so a port lost to another process is not retried.
        port_ = FreeLoopbackPort();
        const std::string options = "-p " + std::to_string(port_) + " -k " + folder_ +
                                    " -c listen_addresses=127.0.0.1 -c max_connections=200" +
                                    (durable ? "" : " -c fsync=off");
        // The -w flag makes pg_ctl return only once the server accepts connections, or fail after
        // 60 seconds. started_ is therefore true only for a running server.
        started_ = RunTool("pg_ctl",
                           "-D " + Quoted(dataFolder_) + " -l " + Quoted(folder_ + "/log") + " -w -t 60 -o " +
                               Quoted(options) + " start",
                           &output) == 0;
    }
    if (!started_) {
        std::string log;
        // The log is read here because pg_ctl's own output rarely says why the server stopped.
        if (FILE* file = std::fopen((folder_ + "/log").c_str(), "r")) {
            std::array<char, 4096> buffer{};
            while (const size_t n = std::fread(buffer.data(), 1, buffer.size(), file))
                log.append(buffer.data(), n);
            std::fclose(file);
        }
        std::error_code ignored;
        // The constructor throws next, so the destructor never runs; the folder must be removed
        // here.
        fs::remove_all(folder_, ignored);
        throw std::runtime_error("PostgreSQL did not start: " + output + log);
    }
}

PostgresServer::~PostgresServer() {
    // Immediate mode skips the shutdown checkpoint, which is harmless because the whole cluster is
    // deleted next.
    if (started_)
        RunTool("pg_ctl", "-D " + Quoted(dataFolder_) + " -m immediate -w -t 30 stop");
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string PostgresServer::Url(const std::string& database) const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PostgresServer::CreateDatabase(const std::string& name) const {
    std::string output;
    if (RunTool("createdb", "-h 127.0.0.1 -p " + std::to_string(port_) + " -U postgres " + Quoted(name),
                &output) != 0)
        throw std::runtime_error("createdb failed: " + output);
    return Url(name);
}

int PostgresServer::RunTool(const std::string& tool, const std::string& arguments,
                            std::string* output) const {
    // ToolFolder rescans the install folder on every call instead of caching the path.
    std::string command = Quoted(ToolFolder() + "/" + tool) + " " + arguments;
    if (RunningAsRoot())
        command = "runuser -u nobody -- " + command;
    // Starts the tool from the root folder, so the test's working directory never has to be
    // reachable for "nobody". Standard error is merged into the captured text, which is what the
    // error messages quote.
    command = "cd / && " + command + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer{};
    std::string text;
    while (const size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), n);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    // Returns -1 when popen fails or the tool was ended by a signal; otherwise it returns the
    // tool's own exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PostgresServer& SharedPostgres() {
    // A function-local static is built on the first call, with thread-safe initialisation, and is
    // destroyed at process exit.
    static PostgresServer server;
    return server;
}

std::string NewPostgresDatabase() {
    static std::atomic<int> next{0};
    // The atomic counter keeps names distinct across threads: process 4321 gets test_4321_0, then
    // test_4321_1.
    return SharedPostgres().CreateDatabase("test_" + std::to_string(getpid()) + "_" + std::to_string(next++));
}

std::string StoreKindName(const testing::TestParamInfo<StoreKind>& info) {
    // Supplies the suffix GoogleTest appends to each instantiated test name.
    return info.param == StoreKind::SQLite ? "SQLite" : "PostgreSQL";
}

std::vector<std::string> ServerStoreArguments(StoreKind kind) {
    if (kind == StoreKind::SQLite)
        return {};
    // Each call creates a new database, so every server started with these arguments gets an empty
    // store.
    return {"--database", NewPostgresDatabase()};
}
