/*
 * Writes JSON text into one string as calls arrive, with no tree in between. A stack of flags, one
 * per open object or array, decides where commas go, and a flag set by Key lets the value after it
 * skip that step. The caller must balance Begin and End calls and put a Key before each value in
 * an object.
 */
#include "server/JsonText.h"

void AppendJsonString(std::string& out, std::string_view utf8) {
    static const char hex[] = "0123456789ABCDEF";
    out += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '/':
            out += "\\/";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (byte < 32) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void TJsonText::BeforeValue() {
    // A value right after its key takes no comma, since the key already took one if it was needed.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // At top level the stack is empty and no comma is written. In a container the first element
    // only sets the flag, and each later one writes a comma first.
    if (!needsComma_.empty()) {
        if (needsComma_.back())
            out_ += ',';
        needsComma_.back() = true;
    }
}

TJsonText& TJsonText::BeginObject() {
    BeforeValue();
    out_ += '{';
    needsComma_.push_back(false);
    return *this;
}

TJsonText& TJsonText::EndObject() {
    out_ += '}';
    needsComma_.pop_back();
    return *this;
}

TJsonText& TJsonText::BeginArray() {
    BeforeValue();
    out_ += '[';
    needsComma_.push_back(false);
    return *this;
}

TJsonText& TJsonText::EndArray() {
    out_ += ']';
    needsComma_.pop_back();
    return *this;
}

TJsonText& TJsonText::Key(std::string_view name) {
    BeforeValue();
    AppendJsonString(out_, name);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

TJsonText& TJsonText::Integer(int64_t value) {
    BeforeValue();
    out_ += std::to_string(value);
    return *this;
}

TJsonText& TJsonText::String(std::string_view utf8) {
    BeforeValue();
    AppendJsonString(out_, utf8);
    return *this;
}

TJsonText& TJsonText::Raw(std::string_view json) {
    BeforeValue();
    out_ += json;
    return *this;
}
