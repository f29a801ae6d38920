#pragma once
// A real PostgreSQL server for the tests of the account server's shared store: a new cluster
// made by initdb in a temporary folder, started by pg_ctl on a free loopback port, stopped and
// removed when the object goes. PostgreSQL refuses to run as root, so under root the cluster
// belongs to the unprivileged user "nobody" and its programs run as that user.

#include <string>

class PostgresServer {
public:
    // Raises std::runtime_error when initdb or the start fails (with the server's log).
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    int Port() const { return port_; }
    // "postgresql://postgres@127.0.0.1:PORT/NAME"
    std::string Url(const std::string& database = "postgres") const;
    // Creates an empty database of that name and returns its address.
    std::string CreateDatabase(const std::string& name) const;

private:
    // Runs one of PostgreSQL's programs (initdb, pg_ctl, psql…), as "nobody" under root.
    int RunTool(const std::string& tool, const std::string& arguments, std::string* output = nullptr) const;

    std::string folder_;
    std::string dataFolder_;
    int port_ = 0;
    bool started_ = false;
};

// Whether PostgreSQL's server programs are installed here.
bool PostgresInstalled();

// One server for the whole test program, started at the first call and stopped at exit.
PostgresServer& SharedPostgres();
// A new, empty database on the shared server; its address.
std::string NewPostgresDatabase();
