#pragma once
// A direct JSON writer for the server's replies. It escapes exactly as the core's JSON model
// writes (UTF-8 unchanged, "/" escaped, short escapes for the usual control characters,
// "\u00XX" in upper case for the rest), so a reply of ten thousand credentials is written
// straight into one buffer instead of being built as a document first.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

void AppendJsonString(std::string& out, std::string_view utf8);

class TJsonText {
public:
    TJsonText& BeginObject();
    TJsonText& EndObject();
    TJsonText& BeginArray();
    TJsonText& EndArray();
    // The name of the next member of the open object.
    TJsonText& Key(std::string_view name);
    TJsonText& Integer(int64_t value);
    TJsonText& String(std::string_view utf8);
    // A value that already is JSON text, written unchanged.
    TJsonText& Raw(std::string_view json);

    TJsonText& Member(std::string_view name, int64_t value) { return Key(name).Integer(value); }
    TJsonText& Member(std::string_view name, std::string_view utf8) { return Key(name).String(utf8); }

    void Reserve(size_t bytes) { out_.reserve(bytes); }
    const std::string& Text() const { return out_; }
    std::string Take() { return std::move(out_); }

private:
    void BeforeValue();

    std::string out_;
    // Per open container: whether the next element needs a comma before it.
    std::vector<bool> needsComma_;
    bool afterKey_ = false;
};
