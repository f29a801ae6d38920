#pragma once
// The JSON document model of every structured text the program reads or writes: schema files,
// credential values, settings, the preference file and the account server's messages.
//
// Conventions the stored files and the server rely on: strings are held as UTF-16, the writer
// emits UTF-8 without blanks and escapes "/", numbers keep 15 significant digits, the reader is
// lenient about commas, ignores what follows the first value and gives nothing (never an
// exception) for text it cannot read. Member look-up by name is exact; with duplicate names
// every look-up finds the first member.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class TlkJSONtypes : int {
    jsBase = 0,
    jsNumber = 1,
    jsString = 2,
    jsBoolean = 3,
    jsNull = 4,
    jsList = 5,
    jsObject = 6,
};

class TlkJSONlist;
class TlkJSONobject;

class TlkJSONbase {
public:
    virtual ~TlkJSONbase() = default;

    virtual TlkJSONtypes SelfType() const { return TlkJSONtypes::jsBase; }
    // "jsBase", "jsNumber", "jsString", "jsBoolean", "jsNull", "jsList" or "jsObject".
    virtual std::string SelfTypeName() const;

    // Containers: number of children and the child at a position (nothing outside the range).
    // For an object, the child is the member's value node.
    virtual int Count() const { return 0; }
    virtual TlkJSONbase* Child(int index) const;
    // Objects: the value of the first member with that name; nothing for other nodes.
    virtual TlkJSONbase* Field(std::string_view name) const;

    // A document read from a text has a node per value: while the reader builds it, nodes and
    // child arrays are carved from a few shared slabs instead of one heap block each.
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;
};

// Child arrays come from the same place as the nodes (see JSON.cpp).
namespace tlkjson_detail {
void* Allocate(std::size_t size);
void Release(void* block) noexcept;

template <class T> struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <class U> Allocator(const Allocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
    void deallocate(T* block, std::size_t) noexcept { Release(block); }
    bool operator==(const Allocator&) const = default;
};
} // namespace tlkjson_detail

class TlkJSONnumber : public TlkJSONbase {
public:
    explicit TlkJSONnumber(double value = 0) : Value(value) {}
    TlkJSONtypes SelfType() const override { return TlkJSONtypes::jsNumber; }
    double Value;
};

class TlkJSONstring : public TlkJSONbase {
public:
    TlkJSONstring() = default;
    explicit TlkJSONstring(std::u16string value) : Value(std::move(value)) {}
    // From the program's UTF-8 text.
    static std::unique_ptr<TlkJSONstring> FromText(std::string_view utf8);
    TlkJSONtypes SelfType() const override { return TlkJSONtypes::jsString; }
    std::string Text() const; // as UTF-8
    std::u16string Value;
};

class TlkJSONboolean : public TlkJSONbase {
public:
    explicit TlkJSONboolean(bool value = false) : Value(value) {}
    TlkJSONtypes SelfType() const override { return TlkJSONtypes::jsBoolean; }
    bool Value;
};

class TlkJSONnull : public TlkJSONbase {
public:
    TlkJSONtypes SelfType() const override { return TlkJSONtypes::jsNull; }
};

// An ordered list of owned children: the common part of arrays and objects.
// The typed readers follow one rule: a missing position gives 0, false or an empty text, a child
// of the wanted kind gives its value, and a child of another kind raises EInvalidCast.
class TlkJSONcustomlist : public TlkJSONbase {
public:
    int Count() const override;
    TlkJSONbase* Child(int index) const override;

    int Length() const { return Count(); }
    TlkJSONbase* ItemAt(int index) const { return Child(index); }

    // Releases the child; the last child moves into its place.
    void Delete(int index);
    int IndexOfObject(const TlkJSONbase* child) const;

    int64_t IntegerAt(int index) const; // a number cut towards zero
    double NumberAt(int index) const;
    std::string TextAt(int index) const;
    std::u16string WideTextAt(int index) const;
    bool BooleanAt(int index) const;
    // Containers follow the same rule: nothing for a missing position.
    const TlkJSONlist* ListAt(int index) const;
    const TlkJSONobject* ObjectAt(int index) const;

protected:
    TlkJSONcustomlist() = default;

    // One child; in an object also its member name, kept as UTF-8 (empty in a list). Names are
    // stored in the form Utf16ToUtf8 gives, so that equal UTF-16 names have equal bytes.
    struct Item {
        std::string name;
        std::unique_ptr<TlkJSONbase> node;
    };
    using Items = std::vector<Item, tlkjson_detail::Allocator<Item>>;
    Items items_;

    // Called after Delete has moved a child to another position.
    virtual void PositionsChanged() {}

    friend class TlkJSONreader;
    friend class TlkJSONwriter;
};

class TlkJSONlist : public TlkJSONcustomlist {
public:
    TlkJSONtypes SelfType() const override { return TlkJSONtypes::jsList; }
    // Appends the node (nothing is appended for a missing node); returns its position.
    int Append(std::unique_ptr<TlkJSONbase> node);
};

class TlkJSONobject : public TlkJSONcustomlist {
public:
    TlkJSONobject();
    ~TlkJSONobject() override;
    TlkJSONtypes SelfType() const override { return TlkJSONtypes::jsObject; }
    TlkJSONbase* Field(std::string_view name) const override;

    // Members are appended in this order; a missing node adds nothing.
    void Put(std::string_view name, std::unique_ptr<TlkJSONbase> value);
    void Put(std::u16string name, std::unique_ptr<TlkJSONbase> value);
    void PutText(std::string_view name, std::string_view utf8Text);
    void PutInteger(std::string_view name, int64_t value);

    TlkJSONbase* Member(std::string_view name) const;
    int MemberIndex(std::string_view name) const; // -1 when absent
    std::string MemberName(int index) const;      // empty outside the range
    std::u16string WideMemberName(int index) const;

    int64_t IntegerOf(std::string_view name) const;
    double NumberOf(std::string_view name) const;
    std::string TextOf(std::string_view name) const;
    std::u16string WideTextOf(std::string_view name) const;
    bool BooleanOf(std::string_view name) const;
    // Nothing for a missing member, EInvalidCast for a member of another kind.
    const TlkJSONlist* ListOf(std::string_view name) const;
    const TlkJSONobject* ObjectOf(std::string_view name) const;
    // The elements of a list member, each an object: none for a missing member, EInvalidCast for
    // a member that is not a list or an element that is not an object.
    std::vector<const TlkJSONobject*> ObjectsOf(std::string_view name) const;

protected:
    void PositionsChanged() override;

private:
    // The name index (first position of each name, ordered by name). Built on the first look-up
    // in an object with more than a few members and dropped when positions change; published
    // atomically so that concurrent look-ups on an unchanging object stay safe.
    struct Impl;
    Impl* Index() const;
    void AddToIndex(int position);
    int Find(std::string_view name) const;
    mutable std::atomic<Impl*> impl_{nullptr};
};

// A node read as a list or an object by the same rule as the typed readers: nothing for
// nothing, the node itself when it is of that kind, EInvalidCast otherwise.
const TlkJSONlist* AsList(const TlkJSONbase* node);
const TlkJSONobject* AsObject(const TlkJSONbase* node);

class TlkJSON {
public:
    // The root node of the text, or nothing when the text is empty or not valid JSON.
    static std::unique_ptr<TlkJSONbase> Decode(std::string_view text);
    // The same, but nothing also when the root is not an object (or not an array).
    static std::unique_ptr<TlkJSONobject> DecodeObject(std::string_view text);
    static std::unique_ptr<TlkJSONlist> DecodeList(std::string_view text);

    static std::string Encode(const TlkJSONbase& node);
};

// UTF-8 and UTF-16 conversions used wherever the program's texts meet JSON strings.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
