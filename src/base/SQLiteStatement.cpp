/*
 * Wraps one SQLite prepared statement on a TSQLiteDatabase's connection. The constructor compiles
 * the text once, BindAll or the Bind methods fill its parameters, Step or Execute runs it, and the
 * Column methods read the current row. Every failure goes through Fail, which builds the message
 * from the connection's last error and throws ESQLiteException.
 */
#include "base/SQLiteStatement.h"

#include <sqlite3.h>

#include <climits>
#include <type_traits>
#include <variant>

TSQLiteStatement::TSQLiteStatement(TSQLiteDatabase& database, std::string_view sql)
    : database_(database), sql_(sql) {
    // sqlite3_prepare_v2 takes the length as an int, so a longer text is refused before the cast
    // could overflow.
    if (sql_.size() > static_cast<size_t>(INT_MAX))
        throw ESQLiteException("Could not prepare SQL statement");
    const int rc = sqlite3_prepare_v2(database_.Handle(), sql_.data(), static_cast<int>(sql_.size()),
                                      &statement_, nullptr);
    // The handle is finalized and cleared on failure, so the destructor never finalizes it a
    // second time; Fail then reports the connection's error.
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        Fail("Error executing SQL");
    }
    // A text holding only blanks or comments compiles without error yet yields no statement, so
    // that case is refused here.
    if (!statement_)
        throw ESQLiteException("Could not prepare SQL statement");
}

TSQLiteStatement::~TSQLiteStatement() {
    sqlite3_finalize(statement_);
}

// With no handle or a zero code the message is only the operation text. Otherwise it adds the
// code, SQLite's text for it, the statement text and the detailed message, separated by carriage
// returns.
void TSQLiteStatement::Fail(const char* operation) const {
    sqlite3* db = database_.Handle();
    const int code = db ? sqlite3_errcode(db) : 0;
    std::string message = operation;
    if (code != 0) {
        message += ".\rError [" + std::to_string(code) + "]: " + sqlite3_errstr(code) + ".\r\"" + sql_ +
                   "\": " + sqlite3_errmsg(db);
    }
    throw ESQLiteException(message);
}

void TSQLiteStatement::Reset() {
    // sqlite3_reset alone keeps earlier bindings, so they are cleared too; a parameter left
    // unbound then reads as NULL.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

void TSQLiteStatement::BindNull(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK)
        Fail("Could not bind SQL parameter");
}

void TSQLiteStatement::BindInteger(int index, int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK)
        Fail("Could not bind SQL parameter");
}

void TSQLiteStatement::BindDouble(int index, double value) {
    if (sqlite3_bind_double(statement_, index, value) != SQLITE_OK)
        Fail("Could not bind SQL parameter");
}

void TSQLiteStatement::BindText(int index, std::string_view value) {
    // sqlite3_bind_text64 takes any length; SQLite itself refuses texts above its limit. A view
    // without data (an empty std::string_view) would bind NULL there; it is the empty text.
    const char* data = value.data() ? value.data() : "";
    if (sqlite3_bind_text64(statement_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK)
        Fail("Could not bind SQL parameter");
}

void TSQLiteStatement::BindAll(const TSQLiteParams& params) {
    Reset();
    // Parameters count from 1: for {5, "a"} the first "?" gets the integer 5 and the second the
    // text a, and a std::monostate binds NULL.
    int index = 1;
    for (const auto& param : params) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    BindNull(index);
                else if constexpr (std::is_same_v<T, int64_t>)
                    BindInteger(index, value);
                else if constexpr (std::is_same_v<T, double>)
                    BindDouble(index, value);
                else
                    BindText(index, value);
            },
            param);
        ++index;
    }
}

bool TSQLiteStatement::Step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The reset leaves the statement ready to run again before Fail throws; a busy database is
    // reported with the prepare message.
    sqlite3_reset(statement_);
    Fail(rc == SQLITE_BUSY ? "Could not prepare SQL statement" : "Error executing SQL statement");
}

void TSQLiteStatement::Execute() {
    const int rc = sqlite3_step(statement_);
    // The reset comes before the check so the statement can be reused after success or failure; a
    // statement that yields a row counts as a failure here.
    sqlite3_reset(statement_);
    if (rc != SQLITE_DONE)
        Fail("Error executing SQL statement");
}

int TSQLiteStatement::ColumnCount() const {
    return sqlite3_column_count(statement_);
}

bool TSQLiteStatement::IsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

int64_t TSQLiteStatement::ColumnInteger(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double TSQLiteStatement::ColumnDouble(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string_view TSQLiteStatement::ColumnText(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    if (!text)
        return {};
    // sqlite3_column_bytes is read after sqlite3_column_text, so the length counts the bytes of
    // that same text.
    return {reinterpret_cast<const char*>(text),
            static_cast<size_t>(sqlite3_column_bytes(statement_, column))};
}
