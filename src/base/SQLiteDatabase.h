#pragma once
// The data-access layer: one SQLite connection, whole query results read into memory, every
// column readable as text, and fixed error texts. Every value a statement needs reaches SQLite
// as a bound parameter ("?" in the statement text, bound in order), never by splicing text.

#include "base/Errors.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

class ESQLiteException : public Exception {
public:
    using Exception::Exception;
};

// A value bound to a "?" of a statement: NULL, an integer, a double or a text.
using TSQLiteValue = std::variant<std::monostate, int64_t, double, std::string>;
using TSQLiteParams = std::vector<TSQLiteValue>;

// One result row as a map from column name to text. Names match without regard to letter case;
// a NULL or empty value is not stored, and an absent name reads as the empty text.
class RowValues {
public:
    std::string Value(std::string_view name) const;
    std::string operator[](std::string_view name) const { return Value(name); }
    // The stored value without a copy; valid while this row lives and is not changed.
    std::string_view View(std::string_view name) const;
    bool Has(std::string_view name) const;
    // Stores the value under the upper-cased name, replacing an earlier value of that name; an
    // empty value is not stored (and removes an earlier one).
    void Put(std::string_view name, std::string value);
    int Count() const;

private:
    friend struct TRowValuesBuilder;
    using Names = std::vector<std::string>;
    struct Entry {
        uint32_t name; // index into names_
        std::string value;
    };
    const Entry* Find(std::string_view name) const;

    // Upper-cased names; the rows of one result share their column names.
    std::shared_ptr<const Names> names_;
    std::vector<Entry> entries_;
};

// A materialised query result; it never refers back to its statement.
class TSQLiteTable {
public:
    enum class TColumnKind { Integer, Float, Text, Bytes, Null };

    int RowCount() const;
    int ColumnCount() const;                 // 0 when there are no rows
    std::string ColumnName(int index) const; // upper case
    TColumnKind ColumnKind(int index) const;
    int ColumnIndex(std::string_view name) const;
    std::string ColumnText(int index) const; // of the current row
    bool AtEnd() const;
    bool Next();

private:
    friend class TSQLiteDatabase;
    struct Impl;
    const Impl& Data() const;
    std::shared_ptr<Impl> impl_;
};

class TSQLiteDatabase {
public:
    // Opens the file, creating it when it does not exist.
    explicit TSQLiteDatabase(const std::string& fileName);
    ~TSQLiteDatabase();
    TSQLiteDatabase(const TSQLiteDatabase&) = delete;
    TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

    std::unique_ptr<TSQLiteTable> Query(const std::string& sql, const TSQLiteParams& params = {});
    void Execute(const std::string& sql, const TSQLiteParams& params = {});
    std::vector<RowValues> QueryRows(const std::string& sql, const TSQLiteParams& params = {});
    std::optional<RowValues> QueryFirstRow(const std::string& sql, const TSQLiteParams& params = {});

    // Number of rows the last Execute changed.
    int64_t Changes() const;
    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Groups several statements into one transaction; rolled back unless committed.
class TSQLiteTransaction {
public:
    explicit TSQLiteTransaction(TSQLiteDatabase& database);
    ~TSQLiteTransaction();
    TSQLiteTransaction(const TSQLiteTransaction&) = delete;
    TSQLiteTransaction& operator=(const TSQLiteTransaction&) = delete;
    void Commit();

private:
    TSQLiteDatabase& database_;
    bool open_ = true;
};
