#pragma once
// A real PostgreSQL server for the tests of the account server's shared store: a new cluster
// made by initdb in a temporary folder, started by pg_ctl on a free loopback port, stopped and
// removed when the object goes. PostgreSQL refuses to run as root, so under root the cluster
// belongs to the unprivileged user "nobody" and its programs run as that user.

#include <gtest/gtest.h>

#include <string>
#include <vector>

class PostgresServer {
public:
    // Raises std::runtime_error when initdb or the start fails (with the server's log). Tests run
    // without fsync; a durable server (for benchmarks beside SQLite's synchronous commits)
    // flushes every commit as a production server does.
    explicit PostgresServer(bool durable = false);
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

// A loopback port that is free at the moment of asking.
int FreeLoopbackPort();

// Whether PostgreSQL's server programs are installed here.
bool PostgresInstalled();

// One server for the whole test program, started at the first call and stopped at exit.
PostgresServer& SharedPostgres();
// A new, empty database on the shared server; its address.
std::string NewPostgresDatabase();

// The account server's two stores, for tables of tests that run once over each.
enum class StoreKind { SQLite, Postgres };
std::string StoreKindName(const testing::TestParamInfo<StoreKind>& info);
#define TESSARINE_ON_BOTH_STORES(Suite)                                                                      \
    INSTANTIATE_TEST_SUITE_P(BothStores, Suite, ::testing::Values(StoreKind::SQLite, StoreKind::Postgres),   \
                             StoreKindName)
// The arguments that start tessarine-server on such a store: none for the SQLite file in its
// data folder, "--database" and a new database on the shared PostgreSQL server.
std::vector<std::string> ServerStoreArguments(StoreKind kind);
