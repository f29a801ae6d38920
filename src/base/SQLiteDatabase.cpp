/*
 * Runs SQL through the SQLite C library. Each call prepares one statement, binds the caller's
 * values by position, steps it, finalises it when the call ends, and turns failures into
 * ESQLiteException texts carrying the library's code and message. Query copies every row up front
 * into a table of typed cells that the caller walks with Next, while QueryRows and QueryFirstRow
 * build RowValues maps of texts whose upper-cased column names are read once and shared by the
 * rows. A column's kind comes from its declared type, or else from its value in the first row. A
 * transaction begins when it is constructed and rolls back when destroyed unless committed.
 */
#include "base/SQLiteDatabase.h"

#include "base/Text.h"

#include <sqlite3.h>

#include <charconv>
#include <cstring>

namespace {

// Only the listed primary codes get a fixed text; any other number is quoted in the default text,
// e.g. code 27 gives Unknown SQLite Error Code "27".
std::string CodeText(int code) {
    switch (code) {
    case 0:
        return "Successful result";
    case 1:
        return "SQL error or missing database";
    case 2:
        return "An internal logic error in SQLite";
    case 3:
        return "Access permission denied";
    case 4:
        return "Callback routine requested an abort";
    case 5:
        return "The database file is locked";
    case 6:
        return "A table in the database is locked";
    case 7:
        return "A malloc() failed";
    case 8:
        return "Attempt to write a readonly database";
    case 9:
        return "Operation terminated by sqlite3_interrupt()";
    case 10:
        return "Some kind of disk I/O error occurred";
    case 11:
        return "The database disk image is malformed";
    case 12:
        return "(Internal Only) Table or record not found";
    case 13:
        return "Insertion failed because database is full";
    case 14:
        return "Unable to open the database file";
    case 15:
        return "Database lock protocol error";
    case 16:
        return "Database is empty";
    case 17:
        return "The database schema changed";
    case 18:
        return "Too much data for one row of a table";
    case 19:
        return "Abort due to contraint violation";
    case 20:
        return "Data type mismatch";
    case 21:
        return "Library used incorrectly";
    case 22:
        return "Uses OS features not supported on host";
    case 23:
        return "Authorization denied";
    case 24:
        return "Auxiliary database format error";
    case 25:
        return "2nd parameter to sqlite3_bind out of range";
    case 26:
        return "File opened that is not a database file";
    case 100:
        return "sqlite3_step() has another row ready";
    case 101:
        return "sqlite3_step() has finished executing";
    default:
        return "Unknown SQLite Error Code \"" + std::to_string(code) + "\"";
    }
}

// The operation text, and when the connection holds an error, its code, the code's text, the
// statement and the library's message, separated by carriage returns.
std::string LayerError(sqlite3* db, const std::string& operation, const std::string& sql) {
    // A missing connection or a zero error code yields the bare operation text, so the details are
    // added only when the connection actually records an error.
    const int code = db ? sqlite3_errcode(db) : 0;
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    if (code == 0 || !message)
        return operation;
    // A failed prepare, for example, gives "Error executing SQL.", then "Error [1]: SQL error or
    // missing database.", then the quoted statement and the library's message, joined by carriage
    // returns.
    return operation + ".\rError [" + std::to_string(code) + "]: " + CodeText(code) + ".\r\"" + sql +
           "\": " + message;
}

// The texts are written into the caller's string, which spares moving small strings around
// when a row is built.
void AssignInteger(std::string& out, int64_t value) {
    // 24 bytes exceed the longest int64 text, "-9223372036854775808" with 20 characters, so
    // to_chars always succeeds and result.ptr marks the end.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.assign(buffer, result.ptr);
}

// General form, at most 15 significant digits, no trailing zeros, "." whatever the locale.
void AssignFloat(std::string& out, double value) {
    char buffer[32];
    // Precision 15 drops representation noise: 0.1 + 0.2 gives "0.3" instead of
    // 0.30000000000000004, and 1e20 gives "1e+20"; 32 bytes cover the longest such text.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    out.assign(buffer, result.ptr);
}

using TColumnKind = TSQLiteTable::TColumnKind;

// Integer and float columns are recognised by their declared type written exactly so; a column
// without one (an expression) takes the type of its value in the first row.
TColumnKind KindOf(sqlite3_stmt* statement, int column) {
    // The comparison is exact and case-sensitive, so declarations such as "integer", "INT" or
    // "VARCHAR(10)" all land on Text.
    if (const char* declared = sqlite3_column_decltype(statement, column)) {
        for (const char* type : {"INTEGER", "BOOLEAN"}) {
            if (std::strcmp(declared, type) == 0)
                return TColumnKind::Integer;
        }
        for (const char* type : {"NUMERIC", "FLOAT", "DOUBLE", "REAL"}) {
            if (std::strcmp(declared, type) == 0)
                return TColumnKind::Float;
        }
        if (std::strcmp(declared, "BLOB") == 0)
            return TColumnKind::Bytes;
        return TColumnKind::Text;
    }
    // Reached only for a column without a declared type; the value's type is that of the row the
    // statement is on, which for the callers here is the first row.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return TColumnKind::Integer;
    case SQLITE_FLOAT:
        return TColumnKind::Float;
    case SQLITE_BLOB:
        return TColumnKind::Bytes;
    case SQLITE_NULL:
        return TColumnKind::Null;
    default:
        return TColumnKind::Text;
    }
}

// A text value ends at its first zero byte.
void ReadText(sqlite3_stmt* statement, int column, std::string& out) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text)
        return;
    const auto size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
    // A text with an embedded zero byte, such as the bytes a, b, 0, c, d, is cut to "ab".
    const void* zero = std::memchr(text, 0, size);
    out.assign(text, zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size);
}

void ReadBytes(sqlite3_stmt* statement, int column, std::string& out) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    // A NULL or empty blob leaves the caller's string as it was.
    if (bytes && size > 0)
        out.assign(bytes, static_cast<size_t>(size));
}

// A cell as the text ColumnText gives for it, read straight from the statement; `out` stays
// empty for NULL. Every column call takes the connection's mutex, so text and bytes skip the
// type check: both readers already give nothing for a NULL.
void ReadCellText(sqlite3_stmt* statement, int column, TColumnKind kind, std::string& out) {
    switch (kind) {
    case TColumnKind::Null:
        return;
    case TColumnKind::Integer:
        // sqlite3_column_int64 reads NULL as 0, so the type check keeps a NULL cell empty instead
        // of showing "0"; the float case does the same.
        if (sqlite3_column_type(statement, column) != SQLITE_NULL)
            AssignInteger(out, sqlite3_column_int64(statement, column));
        return;
    case TColumnKind::Float:
        if (sqlite3_column_type(statement, column) != SQLITE_NULL)
            AssignFloat(out, sqlite3_column_double(statement, column));
        return;
    case TColumnKind::Bytes:
        ReadBytes(statement, column, out);
        return;
    default:
        ReadText(statement, column, out);
        return;
    }
}

// One prepared statement with its values bound; finalised when it goes out of scope.
class Statement {
public:
    // sql_ refers to the caller's text, which lives for the whole call that owns this statement;
    // Bind and Fail quote it in their errors.
    Statement(sqlite3* db, const std::string& sql, const TSQLiteParams& params) : db_(db), sql_(sql) {
        // The size includes the terminating zero, which spares SQLite a copy of the text.
        sqlite3_stmt* prepared = nullptr;
        const int rc =
            sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &prepared, nullptr);
        statement_.reset(prepared);
        if (rc != SQLITE_OK)
            throw ESQLiteException(LayerError(db, "Error executing SQL", sql));
        // SQLite reports success yet gives no statement when the text holds no SQL, such as an
        // empty string or only a comment.
        if (!statement_)
            throw ESQLiteException(LayerError(db, "Could not prepare SQL statement", sql));
        Bind(params);
    }
    sqlite3_stmt* Get() const { return statement_.get(); }

    [[noreturn]] void Fail(const std::string& operation) {
        // The statement is reset before the exception text is built, so the text carries whatever
        // error the connection then holds.
        sqlite3_reset(Get());
        throw ESQLiteException(LayerError(db_, operation, sql_));
    }

private:
    void Bind(const TSQLiteParams& params) {
        sqlite3_stmt* statement = Get();
        // The count is checked before any value is bound: "WHERE a = ? AND b = ?" with one value
        // raises "The statement takes 2 values, 1 were given".
        const int expected = sqlite3_bind_parameter_count(statement);
        if (expected != static_cast<int>(params.size())) {
            throw ESQLiteException("Error binding SQL parameters.\rThe statement takes " +
                                   std::to_string(expected) + " values, " + std::to_string(params.size()) +
                                   " were given.\r\"" + sql_ + "\"");
        }
        for (size_t i = 0; i < params.size(); ++i) {
            // SQLite numbers parameters from 1, so the first value binds to index 1.
            const int index = static_cast<int>(i) + 1;
            int rc = SQLITE_OK;
            if (const auto* integer = std::get_if<int64_t>(&params[i])) {
                rc = sqlite3_bind_int64(statement, index, *integer);
            } else if (const auto* real = std::get_if<double>(&params[i])) {
                rc = sqlite3_bind_double(statement, index, *real);
            } else if (const auto* text = std::get_if<std::string>(&params[i])) {
                // The caller's values outlive the statement, so SQLite need not copy them.
                rc = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_STATIC,
                                         SQLITE_UTF8);
            } else {
                // Every other alternative of the parameter binds NULL.
                rc = sqlite3_bind_null(statement, index);
            }
            if (rc != SQLITE_OK)
                throw ESQLiteException(LayerError(db_, "Error executing SQL", sql_));
        }
    }

    // Deleter for the statement handle, so the statement is finalised also when binding or
    // stepping throws.
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };

    sqlite3* db_;
    const std::string& sql_;
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

// Steps through a query's rows: `onFirst(statement)` once before the first row is read, then
// `onRow(statement)` for each row until it returns false or the rows are done.
template <typename First, typename Row> void StepRows(Statement& statement, First&& onFirst, Row&& onRow) {
    bool first = true;
    for (;;) {
        const int rc = sqlite3_step(statement.Get());
        if (rc == SQLITE_DONE)
            return;
        // A busy connection is raised with a fixed text instead of going through Fail, so that
        // text carries no code and no statement.
        if (rc == SQLITE_BUSY)
            throw ESQLiteException("Could not prepare SQL statement");
        if (rc != SQLITE_ROW)
            statement.Fail("Could not retrieve data");
        // onFirst runs only with a row in hand, so a query without rows never reads its columns
        // and Query then yields a table with zero columns.
        if (first) {
            onFirst(statement.Get());
            first = false;
        }
        if (!onRow(statement.Get()))
            return;
    }
}

// Column names and kinds of one result, read once at the first row; the names sit behind a shared
// pointer so that every RowValues built from the result can share the one vector.
struct Columns {
    std::shared_ptr<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>();
    std::vector<TColumnKind> kinds;
    bool distinctNames = true;

    void Read(sqlite3_stmt* statement) {
        const int count = sqlite3_column_count(statement);
        names->reserve(count);
        kinds.reserve(count);
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(statement, i);
            // Names are upper-cased in ASCII so that the duplicate check below and the RowValues
            // look-ups, which ignore ASCII case, agree.
            std::string upper = AsciiUpper(name ? name : "");
            // Each name is compared with all earlier ones, so a result such as "SELECT a, A", or a
            // join with two id columns, clears distinctNames.
            for (const auto& earlier : *names)
                distinctNames = distinctNames && earlier != upper;
            names->push_back(std::move(upper));
            kinds.push_back(KindOf(statement, i));
        }
    }
};

} // namespace

// One row as a map, sharing the column names of its result.
struct TRowValuesBuilder {
    static RowValues Make(sqlite3_stmt* statement, const Columns& columns);
};

RowValues TRowValuesBuilder::Make(sqlite3_stmt* statement, const Columns& columns) {
    RowValues row;
    const auto count = static_cast<int>(columns.kinds.size());
    // With duplicate names the row does not share the column list: Put builds its own names, so
    // each name appears there once.
    if (!columns.distinctNames) {
        // A later non-empty value replaces an earlier one of the same name.
        for (int i = 0; i < count; ++i) {
            std::string text;
            ReadCellText(statement, i, columns.kinds[i], text);
            if (!text.empty())
                row.Put((*columns.names)[i], std::move(text));
        }
        return row;
    }
    // Each entry stores its column's position in the shared names, not a copy of the name.
    row.names_ = columns.names;
    row.entries_.reserve(count);
    for (int i = 0; i < count; ++i) {
        RowValues::Entry& entry = row.entries_.emplace_back();
        entry.name = static_cast<uint32_t>(i);
        ReadCellText(statement, i, columns.kinds[i], entry.value);
        // A NULL or empty cell gets no entry, so Has reports false for it and View gives an empty
        // text.
        if (entry.value.empty())
            row.entries_.pop_back();
    }
    return row;
}

// ---- RowValues ----

const RowValues::Entry* RowValues::Find(std::string_view name) const {
    // A row built by default has no names and therefore no entries.
    if (!names_)
        return nullptr;
    for (const Entry& entry : entries_) {
        // A linear scan that ignores ASCII case; the first matching entry wins.
        if (EqualsIgnoringAsciiCase((*names_)[entry.name], name))
            return &entry;
    }
    return nullptr;
}

std::string RowValues::Value(std::string_view name) const {
    return std::string(View(name));
}

std::string_view RowValues::View(std::string_view name) const {
    const Entry* entry = Find(name);
    return entry ? std::string_view(entry->value) : std::string_view();
}

bool RowValues::Has(std::string_view name) const {
    return Find(name) != nullptr;
}

int RowValues::Count() const {
    return static_cast<int>(entries_.size());
}

void RowValues::Put(std::string_view name, std::string value) {
    if (const Entry* found = Find(name)) {
        // Turns the found pointer into an iterator so the entry can be erased or changed in place.
        const auto position = entries_.begin() + (found - entries_.data());
        // Putting an empty text removes the entry, keeping the rule that no entry holds an empty
        // value.
        if (value.empty())
            entries_.erase(position);
        else
            position->value = std::move(value);
        return;
    }
    if (value.empty())
        return;
    const std::string upper = AsciiUpper(name);
    uint32_t index = 0;
    const auto count = static_cast<uint32_t>(names_ ? names_->size() : 0);
    // A name may already be known without an entry, such as a column whose value was NULL; its
    // position is then reused.
    while (index < count && (*names_)[index] != upper)
        ++index;
    if (index == count) {
        // The names may be shared with other rows: extend a copy.
        auto names = names_ ? std::make_shared<Names>(*names_) : std::make_shared<Names>();
        names->push_back(upper);
        names_ = std::move(names);
    }
    entries_.push_back({index, std::move(value)});
}

// ---- TSQLiteTable ----

using Cell = std::variant<std::monostate, int64_t, double, std::string>;

// The table's data, shared through impl_; cells are stored row after row, so with 3 columns the
// cell of row 2, column 1 sits at 2 * 3 + 1 = 7.
struct TSQLiteTable::Impl {
    std::vector<std::string> names;
    std::vector<TColumnKind> kinds;
    std::vector<Cell> cells; // row after row
    // current is the cursor row; it equals rowCount once the rows are used up.
    int rowCount = 0;
    int columnCount = 0;
    int current = 0;
};

const TSQLiteTable::Impl& TSQLiteTable::Data() const {
    // A table without data reads from a static empty Impl, so its counts are 0 and it is at its
    // end from the start.
    static const Impl empty;
    return impl_ ? *impl_ : empty;
}

int TSQLiteTable::RowCount() const {
    return Data().rowCount;
}

int TSQLiteTable::ColumnCount() const {
    return Data().columnCount;
}

namespace {
void CheckColumn(int index, int count) {
    if (index < 0 || index >= count)
        throw ESQLiteException("Column index out of range: " + std::to_string(index));
}
} // namespace

std::string TSQLiteTable::ColumnName(int index) const {
    CheckColumn(index, ColumnCount());
    return Data().names[index];
}

TSQLiteTable::TColumnKind TSQLiteTable::ColumnKind(int index) const {
    CheckColumn(index, ColumnCount());
    return Data().kinds[index];
}

int TSQLiteTable::ColumnIndex(std::string_view name) const {
    const Impl& data = Data();
    // A table with no columns, as from a query that returned no rows, raises a different text from
    // a name that is not among the columns.
    if (data.columnCount == 0)
        throw ESQLiteException("Field " + std::string(name) + " Not found. Empty dataset");
    for (int i = 0; i < data.columnCount; ++i) {
        if (EqualsIgnoringAsciiCase(data.names[i], name))
            return i;
    }
    throw ESQLiteException("Field not found in dataset: " + std::string(name));
}

std::string TSQLiteTable::ColumnText(int index) const {
    if (AtEnd())
        throw ESQLiteException("Table is at End of File");
    CheckColumn(index, ColumnCount());
    const Impl& data = Data();
    if (data.kinds[index] == TColumnKind::Null)
        return {};
    // The cell of the cursor row sits at current * columnCount + index, with the product taken in
    // size_t.
    const Cell& cell = data.cells[static_cast<size_t>(data.current) * data.columnCount + index];
    // A cell holding nothing, stored for NULL or empty text, leaves the text empty.
    std::string text;
    if (const auto* integer = std::get_if<int64_t>(&cell))
        AssignInteger(text, *integer);
    else if (const auto* real = std::get_if<double>(&cell))
        AssignFloat(text, *real);
    else if (const auto* stored = std::get_if<std::string>(&cell))
        text = *stored;
    return text;
}

bool TSQLiteTable::AtEnd() const {
    return Data().current >= Data().rowCount;
}

bool TSQLiteTable::Next() {
    // Returns true whenever it moved, even onto the end: with one row the first call moves current
    // from 0 to 1 and returns true, after which AtEnd holds.
    if (AtEnd())
        return false;
    // impl_ exists here, since AtEnd is false only when some row was read into it.
    ++impl_->current;
    return true;
}

// ---- TSQLiteDatabase ----

TSQLiteDatabase::TSQLiteDatabase(const std::string& fileName) {
    sqlite3* db = nullptr;
    // On failure SQLite may still give a handle that carries the error message, so the message is
    // read before the handle is closed; closing a null handle does nothing.
    if (sqlite3_open(fileName.c_str(), &db) != SQLITE_OK) {
        const std::string reason = db ? sqlite3_errmsg(db) : "unknown error";
        sqlite3_close(db);
        throw ESQLiteException("Failed to open database \"" + fileName + "\" : " + reason);
    }
    db_ = db;
}

TSQLiteDatabase::~TSQLiteDatabase() {
    // sqlite3_close_v2 defers the actual close until every statement on the connection is
    // finalised.
    sqlite3_close_v2(db_);
}

std::unique_ptr<TSQLiteTable> TSQLiteDatabase::Query(const std::string& sql, const TSQLiteParams& params) {
    // The rows go into a fresh Impl that reaches the table only after every row is read, so a
    // failure midway leaves no partial table.
    auto data = std::make_shared<TSQLiteTable::Impl>();
    Statement statement(db_, sql, params);
    StepRows(
        statement,
        [&](sqlite3_stmt* stmt) {
            Columns columns;
            columns.Read(stmt);
            data->names = std::move(*columns.names);
            data->kinds = std::move(columns.kinds);
            data->columnCount = static_cast<int>(data->kinds.size());
        },
        [&](sqlite3_stmt* stmt) {
            for (int i = 0; i < data->columnCount; ++i) {
                const TColumnKind kind = data->kinds[i];
                // Every column gets a cell in each row, even for NULL, so the row-after-row
                // indexing used by ColumnText stays valid.
                Cell& cell = data->cells.emplace_back();
                switch (kind) {
                case TColumnKind::Null:
                    break;
                case TColumnKind::Integer:
                    if (sqlite3_column_type(stmt, i) != SQLITE_NULL)
                        cell = sqlite3_column_int64(stmt, i);
                    break;
                case TColumnKind::Float:
                    if (sqlite3_column_type(stmt, i) != SQLITE_NULL)
                        cell = sqlite3_column_double(stmt, i);
                    break;
                default: {
                    // NULL and the empty text read alike, so neither needs a stored text.
                    std::string text;
                    if (kind == TColumnKind::Bytes)
                        ReadBytes(stmt, i, text);
                    else
                        ReadText(stmt, i, text);
                    if (!text.empty())
                        cell = std::move(text);
                    break;
                }
                }
            }
            ++data->rowCount;
            return true;
        });
    auto table = std::make_unique<TSQLiteTable>();
    table->impl_ = std::move(data);
    return table;
}

void TSQLiteDatabase::Execute(const std::string& sql, const TSQLiteParams& params) {
    Statement statement(db_, sql, params);
    // Only SQLITE_DONE counts as success, so a statement that yields a row also raises.
    if (sqlite3_step(statement.Get()) != SQLITE_DONE)
        statement.Fail("Error executing SQL statement");
}

std::vector<RowValues> TSQLiteDatabase::QueryRows(const std::string& sql, const TSQLiteParams& params) {
    std::vector<RowValues> rows;
    Columns columns;
    Statement statement(db_, sql, params);
    StepRows(
        statement, [&](sqlite3_stmt* stmt) { columns.Read(stmt); },
        [&](sqlite3_stmt* stmt) {
            rows.push_back(TRowValuesBuilder::Make(stmt, columns));
            return true;
        });
    return rows;
}

std::optional<RowValues> TSQLiteDatabase::QueryFirstRow(const std::string& sql, const TSQLiteParams& params) {
    std::optional<RowValues> row;
    Columns columns;
    Statement statement(db_, sql, params);
    // The rows after the first are never looked at, so they are not read.
    StepRows(
        statement, [&](sqlite3_stmt* stmt) { columns.Read(stmt); },
        [&](sqlite3_stmt* stmt) {
            // Returning false stops StepRows after the first row.
            row = TRowValuesBuilder::Make(stmt, columns);
            return false;
        });
    // Stays empty when the query gives no row.
    return row;
}

int64_t TSQLiteDatabase::Changes() const {
    // The number of rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
    return sqlite3_changes64(db_);
}

// ---- TSQLiteTransaction ----

TSQLiteTransaction::TSQLiteTransaction(TSQLiteDatabase& database) : database_(database) {
    // If BEGIN fails the constructor throws, and no destructor runs for this transaction.
    database_.Execute("BEGIN");
}

// sqlite3_get_autocommit is non-zero when no transaction is open, so ROLLBACK is sent only while
// one is still in progress.
TSQLiteTransaction::~TSQLiteTransaction() {
    // SQLite may already have rolled back by itself after a failed statement.
    if (!open_ || sqlite3_get_autocommit(database_.Handle()))
        return;
    try {
        database_.Execute("ROLLBACK");
    } catch (const ESQLiteException&) {
        // A destructor cannot report it; the connection rolls back when it closes.
    }
}

// If COMMIT throws, open_ stays true and the destructor rolls back.
void TSQLiteTransaction::Commit() {
    database_.Execute("COMMIT");
    open_ = false;
}
