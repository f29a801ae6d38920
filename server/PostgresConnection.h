#pragma once
// A thin layer over libpq for the shared account store: one connection, statements with bound
// text parameters (never spliced), results read by row and column, and transactions. Failures
// raise EPostgresError with the server's message; a serialization failure or deadlock is told
// apart, so that a caller may run the transaction again.

#include "base/Errors.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

class EPostgresError : public Exception {
public:
    EPostgresError(const std::string& message, std::string sqlState)
        : Exception(message), SqlState(std::move(sqlState)) {}
    // The five-character SQLSTATE, empty when the failure has none (a lost connection).
    std::string SqlState;
    // 40001 serialization_failure, 40P01 deadlock_detected: the transaction may be tried again.
    bool MayRetry() const { return SqlState == "40001" || SqlState == "40P01"; }
    // 23505 unique_violation.
    bool IsUniqueViolation() const { return SqlState == "23505"; }
};

// A bound parameter: a text, a whole number, bytes (for a BYTEA column), or NULL.
class TPgParam {
public:
    TPgParam() = default; // NULL
    // Sent as they are, in binary: any byte, a zero byte or a sequence that is no UTF-8 among
    // them, reaches a BYTEA column unchanged.
    static TPgParam Bytes(std::string_view bytes) {
        TPgParam param(bytes);
        param.binary_ = true;
        return param;
    }
    TPgParam(std::string_view text) : value_(std::string(text)) {}
    TPgParam(const std::string& text) : value_(text) {}
    TPgParam(const char* text) : value_(std::string(text)) {}
    TPgParam(int64_t number) : value_(std::to_string(number)) {}
    TPgParam(int number) : value_(std::to_string(number)) {}
    const std::optional<std::string>& Value() const { return value_; }
    bool IsBinary() const { return binary_; }

private:
    std::optional<std::string> value_;
    bool binary_ = false;
};

class TPgResult {
public:
    explicit TPgResult(pg_result* result);
    ~TPgResult();
    TPgResult(TPgResult&& other) noexcept;
    TPgResult& operator=(TPgResult&&) = delete;
    TPgResult(const TPgResult&) = delete;

    int Rows() const;
    bool IsNull(int row, int column) const;
    std::string_view Text(int row, int column) const;
    // Raises EPostgresError when the column does not hold a whole number.
    int64_t Integer(int row, int column) const;
    double Real(int row, int column) const;
    // A BYTEA column's bytes.
    std::string Bytes(int row, int column) const;
    // The number of rows an INSERT, UPDATE or DELETE touched.
    int64_t Affected() const;

private:
    pg_result* result_;
};

class TPgConnection {
public:
    // Connects to a "postgresql://…" address; raises EPostgresError when it cannot.
    explicit TPgConnection(const std::string& url);
    ~TPgConnection();
    TPgConnection(const TPgConnection&) = delete;
    TPgConnection& operator=(const TPgConnection&) = delete;

    // Statements that read or write rows are prepared on the connection at their first use and
    // reused by their text afterwards, so the database plans each of them once.
    TPgResult Execute(const std::string& sql, const std::vector<TPgParam>& params = {});
    // Runs statements without parameters, several separated by ";", in one round trip.
    void ExecuteScript(const std::string& sql);
    // Whether the connection is still usable (a restarted database server drops it) and outside
    // any transaction.
    bool Healthy() const;

private:
    // The name the statement is prepared under, or nothing when it runs unprepared.
    const std::string* Prepared(const std::string& sql);
    // Raises the failure the result reports (and frees it).
    [[noreturn]] void Fail(pg_result* result);

    pg_conn* connection_;
    std::unordered_map<std::string, std::string> prepared_; // statement text -> name
};

// Runs `work` in a transaction of the given isolation ("READ COMMITTED", "SERIALIZABLE"),
// committing when it returns and rolling back when it raises. A serialization failure or
// deadlock runs it again, up to `attempts` times in all. Settings for the transaction may follow
// the isolation ("READ COMMITTED; SET LOCAL …"); they travel with the BEGIN.
template <class Work>
auto InTransaction(TPgConnection& connection, const char* isolation, Work&& work, int attempts = 8) {
    for (int attempt = 1;; ++attempt) {
        connection.ExecuteScript(std::string("BEGIN ISOLATION LEVEL ") + isolation);
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                connection.Execute("COMMIT");
                return;
            } else {
                auto result = work();
                connection.Execute("COMMIT");
                return result;
            }
        } catch (const EPostgresError& error) {
            try {
                connection.Execute("ROLLBACK");
            } catch (...) {
            }
            if (!error.MayRetry() || attempt >= attempts)
                throw;
        } catch (...) {
            try {
                connection.Execute("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
    }
}
