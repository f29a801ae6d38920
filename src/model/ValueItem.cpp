#include "model/ValueItem.h"

#include "model/Field.h"
#include "base/JSON.h"

#include <algorithm>
#include <utility>

namespace {

// The length of the well-formed UTF-8 sequence at the start of the text (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
size_t Utf8SequenceLength(const unsigned char* s, const unsigned char* end) {
    const unsigned char b0 = s[0];
    size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0;
        else if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    } else
        return 0;
    if (static_cast<size_t>(end - s) < length || s[1] < low || s[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// The character of a one-letter escape, or 0 for "\u" and anything the writer does not emit.
char Unescaped(unsigned char c) {
    switch (c) {
    case '"':
    case '\\':
    case '/':
        return static_cast<char>(c);
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return 0;
    }
}

// Reads the values text in the one form the program writes: an array of one-member objects with
// string values, no blanks, well-formed UTF-8 and no "\u" escapes. Listing a vault reads
// thousands of these, and the general reader's tree of UTF-16 nodes costs several times more.
// Anything else gives false, and the general reader takes over, so the result never differs.
class TValuesReader {
public:
    explicit TValuesReader(std::string_view text)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

    bool Read(std::vector<TValueItem>& items) {
        if (!Take('['))
            return false;
        if (Take(']'))
            return p_ == end_;
        do {
            TValueItem& item = items.emplace_back();
            if (!Take('{') || !String(item.Name) || !Take(':') || !String(item.Value) || !Take('}'))
                return false;
        } while (Take(','));
        return Take(']') && p_ == end_;
    }

private:
    bool Take(unsigned char c) {
        if (p_ == end_ || *p_ != c)
            return false;
        ++p_;
        return true;
    }

    bool String(std::string& out) {
        if (!Take('"'))
            return false;
        const unsigned char* run = p_;
        while (p_ != end_) {
            const unsigned char c = *p_;
            if (c == '"') {
                out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
                ++p_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c < 0x80) {
                if (c == '\\') {
                    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
                    if (++p_ == end_)
                        return false;
                    const char unescaped = Unescaped(*p_++);
                    if (!unescaped)
                        return false;
                    out += unescaped;
                    run = p_;
                    continue;
                }
                ++p_;
                continue;
            }
            const size_t length = Utf8SequenceLength(p_, end_);
            if (length == 0)
                return false;
            p_ += length;
        }
        return false;
    }

    const unsigned char* p_;
    const unsigned char* end_;
};

} // namespace

TValueItem::TValueItem(const TField& field) : Name(field.FieldName) {}

const TValueItem* TValueItem::Find(std::string_view name, const std::vector<TValueItem>& items) {
    for (const TValueItem& item : items) {
        if (item.Name == name)
            return &item;
    }
    return nullptr;
}

TValueItem* TValueItem::Find(std::string_view name, std::vector<TValueItem>& items) {
    return const_cast<TValueItem*>(Find(name, std::as_const(items)));
}

std::unique_ptr<TlkJSONlist> TValueItem::ToJSONList(const std::vector<TValueItem>& items) {
    auto list = std::make_unique<TlkJSONlist>();
    for (const TValueItem& item : items) {
        if (item.Value.empty())
            continue;
        auto object = std::make_unique<TlkJSONobject>();
        object->PutText(item.Name, item.Value);
        list->Append(std::move(object));
    }
    return list;
}

std::string TValueItem::ToJSONText(const std::vector<TValueItem>& items) {
    return TlkJSON::Encode(*ToJSONList(items));
}

std::vector<TValueItem> TValueItem::FromJSONText(std::string_view text) {
    std::vector<TValueItem> items;
    // Every item opens an object, so this is enough and rarely more than needed.
    items.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '{')));
    if (TValuesReader(text).Read(items))
        return items;
    const auto list = TlkJSON::DecodeList(text);
    if (!list)
        throw ECredentialError("Credential values are not a JSON list");
    return FromJSONList(*list);
}

std::vector<TValueItem> TValueItem::FromJSONList(const TlkJSONlist& list) {
    std::vector<TValueItem> items;
    const int count = list.Count();
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const TlkJSONobject& object = *list.ObjectAt(i);
        if (object.Count() == 0)
            continue;
        items.emplace_back(object.MemberName(0), object.TextAt(0));
    }
    return items;
}
