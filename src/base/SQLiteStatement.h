#pragma once
// A prepared statement kept for reuse: prepared once, then bound, stepped and reset for every
// row. Loops that write or read thousands of rows use it instead of preparing each statement
// again. It works on a TSQLiteDatabase's connection and raises ESQLiteException like the rest
// of the layer; values are only ever bound, never spliced into the text.

#include "base/SQLiteDatabase.h"

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3_stmt;

class TSQLiteStatement {
public:
    // Prepares the text as one statement; raises ESQLiteException when it does not compile.
    TSQLiteStatement(TSQLiteDatabase& database, std::string_view sql);
    ~TSQLiteStatement();
    TSQLiteStatement(const TSQLiteStatement&) = delete;
    TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;

    // Makes the statement ready to run again and clears every bound value.
    void Reset();

    // Binds the "?" at a position counted from 1. Texts are copied.
    void BindNull(int index);
    void BindInteger(int index, int64_t value);
    void BindDouble(int index, double value);
    void BindText(int index, std::string_view value);
    // Binds every value in order, after a Reset.
    void BindAll(const TSQLiteParams& params);

    // Runs to the next row: true with a row ready, false when the statement has finished.
    bool Step();
    // Runs a statement that returns no rows, then resets it.
    void Execute();

    // Columns of the current row, counted from 0. A NULL reads as 0 or as the empty text; a
    // text view stays valid until the next Step or Reset.
    int ColumnCount() const;
    bool IsNull(int column) const;
    int64_t ColumnInteger(int column) const;
    double ColumnDouble(int column) const;
    std::string_view ColumnText(int column) const;

    const std::string& Text() const { return sql_; }

private:
    [[noreturn]] void Fail(const char* operation) const;

    TSQLiteDatabase& database_;
    sqlite3_stmt* statement_ = nullptr;
    std::string sql_;
};
