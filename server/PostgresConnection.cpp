/*
 * Wraps libpq for the account store. A connection opens on construction, throwing EPostgresError
 * when it cannot, and runs statements with parameters; row statements are prepared once per
 * connection and then reused by their text. Each result is owned by a TPgResult, which frees it
 * and parses its text cells into integers, reals and bytes. Every failure goes through Fail, which
 * frees the result and throws with the SQLSTATE, while Healthy tells a pool whether the connection
 * may be reused.
 */
#include "server/PostgresConnection.h"

#include "server/PasswordHasher.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>

namespace {

// libpq messages end in a newline; a null message yields an empty text.
std::string Trimmed(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

TPgResult::TPgResult(pg_result* result) : result_(result) {}
TPgResult::~TPgResult() {
    if (result_)
        PQclear(result_);
}
// The moved-from result is emptied so that only one destructor calls PQclear.
TPgResult::TPgResult(TPgResult&& other) noexcept : result_(other.result_) {
    other.result_ = nullptr;
}

int TPgResult::Rows() const {
    return PQntuples(result_);
}

bool TPgResult::IsNull(int row, int column) const {
    return PQgetisnull(result_, row, column) != 0;
}

std::string_view TPgResult::Text(int row, int column) const {
    return {PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column))};
}

int64_t TPgResult::Integer(int row, int column) const {
    const std::string_view text = Text(row, column);
    int64_t value = 0;
    // The whole cell must parse: "42" gives 42, while "42x" or an empty cell throws.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw EPostgresError("Not a whole number in a result column: " + std::string(text), "");
    return value;
}

double TPgResult::Real(int row, int column) const {
    // Copied because strtod needs a terminated string; the empty check is separate because strtod
    // on "" stops at the terminator and would pass.
    const std::string text(Text(row, column));
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        throw EPostgresError("Not a number in a result column: " + text, "");
    return value;
}

std::string TPgResult::Bytes(int row, int column) const {
    // BYTEA comes as text in the hexadecimal form, "\x" and two digits a byte.
    const std::string_view text = Text(row, column);
    // rfind at position 0 is a prefix test: "\x0aff" decodes to the two bytes 0a and ff.
    auto bytes = text.rfind("\\x", 0) == 0 ? HexDecode(text.substr(2)) : std::nullopt;
    if (!bytes)
        throw EPostgresError("Not a BYTEA value in hexadecimal form in a result column", "");
    return std::move(*bytes);
}

int64_t TPgResult::Affected() const {
    const char* text = PQcmdTuples(result_);
    // PQcmdTuples gives an empty text for commands that report no row count, which counts as 0.
    return text && *text ? std::stoll(text) : 0;
}

TPgConnection::TPgConnection(const std::string& url) : connection_(PQconnectdb(url.c_str())) {
    if (!connection_ || PQstatus(connection_) != CONNECTION_OK) {
        // PQconnectdb returns null only when it could not allocate, so there is no connection
        // message to read.
        const std::string message = connection_ ? Trimmed(PQerrorMessage(connection_)) : "out of memory";
        if (connection_)
            PQfinish(connection_);
        throw EPostgresError("Cannot connect to the database: " + message, "");
    }
    // Notices (such as "relation already exists, skipping") are not the server's log.
    PQsetNoticeProcessor(
        connection_, [](void*, const char*) {}, nullptr);
}

TPgConnection::~TPgConnection() {
    PQfinish(connection_);
}

bool TPgConnection::Healthy() const {
    // Outside a transaction too: one left open (a rollback that failed) would hold its locks.
    return PQstatus(connection_) == CONNECTION_OK && PQtransactionStatus(connection_) == PQTRANS_IDLE;
}

void TPgConnection::Fail(pg_result* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string message = Trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(connection_));
    const std::string sqlState = state ? state : "";
    if (result)
        PQclear(result);
    throw EPostgresError("Database error: " + message, sqlState);
}

void TPgConnection::ExecuteScript(const std::string& sql) {
    // PQexec takes no parameters and accepts several statements at once; only a command result
    // passes, so a script ending in a query throws.
    pg_result* result = PQexec(connection_, sql.c_str());
    if (!result || PQresultStatus(result) != PGRES_COMMAND_OK)
        Fail(result);
    PQclear(result);
}

const std::string* TPgConnection::Prepared(const std::string& sql) {
    // Row statements only: transaction control and schema changes run as they come.
    static const char* const kPrepared[] = {"SELECT ", "INSERT ", "UPDATE ", "DELETE ", "WITH "};
    // The prefix match is case-sensitive; anything else, such as SET or CREATE, returns null and
    // runs through PQexecParams.
    if (std::none_of(std::begin(kPrepared), std::end(kPrepared),
                     [&](const char* start) { return sql.rfind(start, 0) == 0; }))
        return nullptr;
    const auto found = prepared_.find(sql);
    if (found != prepared_.end())
        return &found->second;
    // Prepared statements belong to the session, so names are counted per connection: the first is
    // s0, the next s1, and a new connection starts again from s0.
    const std::string name = "s" + std::to_string(prepared_.size());
    pg_result* result = PQprepare(connection_, name.c_str(), sql.c_str(), 0, nullptr);
    if (!result || PQresultStatus(result) != PGRES_COMMAND_OK)
        Fail(result); // a statement that cannot be prepared would not run either
    PQclear(result);
    return &prepared_.emplace(sql, name).first->second;
}

TPgResult TPgConnection::Execute(const std::string& sql, const std::vector<TPgParam>& params) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    values.reserve(params.size());
    lengths.reserve(params.size());
    formats.reserve(params.size());
    for (const auto& param : params) {
        // A parameter without a value is sent as SQL NULL with length 0; the format flag picks
        // binary (1) or text (0).
        values.push_back(param.Value() ? param.Value()->data() : nullptr);
        lengths.push_back(param.Value() ? static_cast<int>(param.Value()->size()) : 0);
        formats.push_back(param.IsBinary() ? 1 : 0);
    }
    const std::string* name = Prepared(sql);
    pg_result* raw = name ? PQexecPrepared(connection_, name->c_str(), static_cast<int>(params.size()),
                                           values.data(), lengths.data(), formats.data(), 0)
                          : PQexecParams(connection_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                         values.data(), lengths.data(), formats.data(), 0);
    // A null result counts as fatal, and Fail then reads the connection's own error message.
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        Fail(raw);
    return TPgResult(raw);
}
