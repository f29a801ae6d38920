#include "base/JSON.h"

#include "base/Errors.h"
#include "base/HexDigit.h"
#include "base/Numbers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Deeper documents are refused rather than risking the stack; real ones are a few levels deep.
constexpr int kMaxDepth = 512;
// Objects with up to this many members are searched by a scan, larger ones through the index.
constexpr int kScanLimit = 8;
constexpr char16_t kReplacement = 0xFFFD;

inline bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

inline bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

inline bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The high bit of each zero byte of w is set; above the lowest zero byte there may be false ones.
inline uint64_t ZeroBytes(uint64_t w) {
    return (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL;
}

inline uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Decodes one character that does not start with an ASCII byte. An invalid or cut-off sequence
// gives one U+FFFD for its longest valid beginning (at least one byte), as Unicode recommends.
// Surrogates encoded in three bytes are accepted, so that Utf16ToUtf8's output of a lone
// surrogate reads back unchanged.
inline void DecodeMultiByte(const unsigned char*& s, const unsigned char* end, char16_t*& out) {
    const unsigned char b0 = *s;
    int length;
    unsigned char low = 0x80, high = 0xBF;
    uint32_t code;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        code = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        code = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        code = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    } else {
        *out++ = kReplacement;
        ++s;
        return;
    }
    const unsigned char* p = s + 1;
    if (p == end || *p < low || *p > high) {
        *out++ = kReplacement;
        s = p;
        return;
    }
    code = (code << 6) | (*p++ & 0x3F);
    for (int i = 2; i < length; ++i) {
        if (p == end || !IsContinuation(*p)) {
            *out++ = kReplacement;
            s = p;
            return;
        }
        code = (code << 6) | (*p++ & 0x3F);
    }
    s = p;
    if (code < 0x10000) {
        *out++ = static_cast<char16_t>(code);
    } else {
        code -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (code >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
}

// Decodes n bytes of UTF-8 into out, which has room for n units; returns the units written.
size_t DecodeUtf8(const char* text, size_t n, char16_t* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = s + n;
    char16_t* o = out;
    while (s < end) {
        while (end - s >= 8 && (Load8(reinterpret_cast<const char*>(s)) & 0x8080808080808080ULL) == 0) {
            for (int i = 0; i < 8; ++i)
                o[i] = s[i];
            s += 8;
            o += 8;
        }
        if (s == end)
            break;
        if (*s < 0x80)
            *o++ = *s++;
        else
            DecodeMultiByte(s, end, o);
    }
    return static_cast<size_t>(o - out);
}

// Encodes one unit (or a surrogate pair, advancing i) that is not ASCII. A lone surrogate gets
// the three-byte form of its value, so no unit is lost and DecodeUtf8 restores it.
inline char* EncodeNonAscii(const char16_t* s, size_t n, size_t& i, char* o) {
    const char16_t c = s[i];
    if (c < 0x800) {
        *o++ = static_cast<char>(0xC0 | (c >> 6));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
        const uint32_t code = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00);
        ++i;
        *o++ = static_cast<char>(0xF0 | (code >> 18));
        *o++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *o++ = static_cast<char>(0xE0 | (c >> 12));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return o;
}

bool IsAscii(std::string_view s) {
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8)
        if (Load8(s.data() + i) & 0x8080808080808080ULL)
            return false;
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

// A member name in its stored form: what Utf16ToUtf8 gives for the name's UTF-16 units.
std::string StoredName(std::string_view utf8) {
    if (IsAscii(utf8))
        return std::string(utf8);
    return Utf16ToUtf8(Utf8ToUtf16(utf8));
}

// Nothing for a missing node, the node for the wanted kind, EInvalidCast for another kind.
template <class T, TlkJSONtypes Kind> const T* Typed(const TlkJSONbase* node) {
    if (!node)
        return nullptr;
    if (node->SelfType() != Kind)
        throw EInvalidCast();
    return static_cast<const T*>(node);
}

int64_t IntegerValue(const TlkJSONbase* node) {
    const auto* number = Typed<TlkJSONnumber, TlkJSONtypes::jsNumber>(node);
    return number ? TruncateToInt64(number->Value) : 0;
}

double NumberValue(const TlkJSONbase* node) {
    const auto* number = Typed<TlkJSONnumber, TlkJSONtypes::jsNumber>(node);
    return number ? number->Value : 0;
}

std::string TextValue(const TlkJSONbase* node) {
    const auto* text = Typed<TlkJSONstring, TlkJSONtypes::jsString>(node);
    return text ? Utf16ToUtf8(text->Value) : std::string();
}

std::u16string WideTextValue(const TlkJSONbase* node) {
    const auto* text = Typed<TlkJSONstring, TlkJSONtypes::jsString>(node);
    return text ? text->Value : std::u16string();
}

bool BooleanValue(const TlkJSONbase* node) {
    const auto* boolean = Typed<TlkJSONboolean, TlkJSONtypes::jsBoolean>(node);
    return boolean ? boolean->Value : false;
}

// The escape written for each ASCII byte: 0 for none, 'u' for \u00XX, otherwise the letter
// or character that follows the backslash.
constexpr std::array<char, 128> MakeEscapes() {
    std::array<char, 128> table{};
    for (int c = 0; c < 32; ++c)
        table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['/'] = '/';
    table['\\'] = '\\';
    return table;
}
constexpr std::array<char, 128> kEscapes = MakeEscapes();
constexpr char kHexDigits[] = "0123456789ABCDEF";

inline char* WriteEscape(char escape, unsigned char c, char* o) {
    *o++ = '\\';
    if (escape == 'u') {
        std::memcpy(o, "u00", 3);
        o[3] = kHexDigits[c >> 4];
        o[4] = kHexDigits[c & 15];
        return o + 5;
    }
    *o++ = escape;
    return o;
}

// Sanitizer builds give every node its own heap block, so that use after release is caught
// (unless TLK_JSON_SLABS is set from outside, to fuzz the slabs themselves).
#ifndef TLK_JSON_SLABS
#if defined(__SANITIZE_ADDRESS__)
#define TLK_JSON_SLABS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define TLK_JSON_SLABS 0
#endif
#endif
#endif
#ifndef TLK_JSON_SLABS
#define TLK_JSON_SLABS 1
#endif

// Node memory. While a text is read, nodes and child arrays are carved one after the other from
// slabs: allocation is a pointer bump, the nodes of a document lie together in memory, and the
// heap sees a few large blocks instead of one per value. Each block starts with the address of
// its slab (or nothing for a block of its own); a slab goes back to the heap when the last of its
// blocks is released, from whatever thread.
struct Slab {
    // Blocks handed out and not yet released, plus one while the reader still carves from it.
    std::atomic<size_t> live{1};
};

constexpr size_t kHeader = sizeof(Slab*);
constexpr size_t kSlabBytes = size_t(64) << 10;
constexpr size_t kFirstSlabMin = 512;

// This thread's reader and the slab it carves from. Blocks counted in `pending` are added to the
// slab's count when it is closed, or before one of them is released, so that the count never
// runs short. Plain data: no construction is needed on any thread.
struct SlabCursor {
    Slab* open;
    char* next;
    char* end;
    size_t pending;
    size_t nextSlabBytes;
    bool reading;
};
constinit thread_local SlabCursor tSlab{};

void ReleaseSlabBlock(Slab* slab, size_t count) {
    if (slab->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
        slab->~Slab();
        ::operator delete(static_cast<void*>(slab));
    }
}

void CloseSlab(SlabCursor& cursor) {
    Slab* slab = cursor.open;
    if (!slab)
        return;
    slab->live.fetch_add(cursor.pending, std::memory_order_relaxed);
    cursor.open = nullptr;
    cursor.next = cursor.end = nullptr;
    cursor.pending = 0;
    ReleaseSlabBlock(slab, 1); // the reader's own hold
}

// Opens a slab with room for at least `bytes`.
void OpenSlab(SlabCursor& cursor, size_t bytes) {
    CloseSlab(cursor);
    const size_t size = std::max(cursor.nextSlabBytes, bytes + sizeof(Slab));
    cursor.nextSlabBytes = std::min(size * 2, kSlabBytes);
    char* memory = static_cast<char*>(::operator new(size));
    cursor.open = new (memory) Slab;
    cursor.next = memory + sizeof(Slab);
    cursor.end = memory + size;
}

// Marks this thread as reading a text of the given size for as long as it lives. The first slab
// is sized after the text, so that a small document does not hold a whole slab.
class SlabSession {
public:
    explicit SlabSession(size_t textBytes) {
        SlabCursor& cursor = tSlab;
        cursor.reading = TLK_JSON_SLABS;
        cursor.nextSlabBytes = std::clamp(textBytes * 3, kFirstSlabMin, kSlabBytes);
    }
    ~SlabSession() {
        SlabCursor& cursor = tSlab;
        CloseSlab(cursor);
        cursor.reading = false;
    }
    SlabSession(const SlabSession&) = delete;
    SlabSession& operator=(const SlabSession&) = delete;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// UTF conversions

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string result;
    result.resize(utf8.size());
    result.resize(DecodeUtf8(utf8.data(), utf8.size(), result.data()));
    return result;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string result;
    result.resize(utf16.size() * 3);
    char* o = result.data();
    const char16_t* s = utf16.data();
    const size_t n = utf16.size();
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < 0x80)
            *o++ = static_cast<char>(s[i]);
        else
            o = EncodeNonAscii(s, n, i, o);
    }
    result.resize(static_cast<size_t>(o - result.data()));
    return result;
}

// ---------------------------------------------------------------------------------------------
// Nodes

void* tlkjson_detail::Allocate(std::size_t size) {
    const size_t bytes = (size + kHeader + 7) & ~size_t(7);
    SlabCursor& cursor = tSlab;
    char* block;
    Slab* slab = nullptr;
    if (cursor.reading && bytes <= kSlabBytes / 4) {
        if (static_cast<size_t>(cursor.end - cursor.next) < bytes)
            OpenSlab(cursor, bytes);
        block = cursor.next;
        cursor.next += bytes;
        ++cursor.pending;
        slab = cursor.open;
    } else {
        block = static_cast<char*>(::operator new(bytes));
    }
    std::memcpy(block, &slab, kHeader);
    return block + kHeader;
}

void tlkjson_detail::Release(void* block) noexcept {
    if (!block)
        return;
    char* start = static_cast<char*>(block) - kHeader;
    Slab* slab;
    std::memcpy(&slab, start, kHeader);
    if (!slab) {
        ::operator delete(start);
        return;
    }
    SlabCursor& cursor = tSlab;
    if (slab == cursor.open) {
        slab->live.fetch_add(cursor.pending, std::memory_order_relaxed);
        cursor.pending = 0;
    }
    ReleaseSlabBlock(slab, 1);
}

void* TlkJSONbase::operator new(std::size_t size) {
    return tlkjson_detail::Allocate(size);
}

void TlkJSONbase::operator delete(void* block) noexcept {
    tlkjson_detail::Release(block);
}

std::string TlkJSONbase::SelfTypeName() const {
    switch (SelfType()) {
    case TlkJSONtypes::jsNumber:
        return "jsNumber";
    case TlkJSONtypes::jsString:
        return "jsString";
    case TlkJSONtypes::jsBoolean:
        return "jsBoolean";
    case TlkJSONtypes::jsNull:
        return "jsNull";
    case TlkJSONtypes::jsList:
        return "jsList";
    case TlkJSONtypes::jsObject:
        return "jsObject";
    default:
        return "jsBase";
    }
}

TlkJSONbase* TlkJSONbase::Child(int) const {
    return nullptr;
}

TlkJSONbase* TlkJSONbase::Field(std::string_view) const {
    return nullptr;
}

std::unique_ptr<TlkJSONstring> TlkJSONstring::FromText(std::string_view utf8) {
    return std::make_unique<TlkJSONstring>(Utf8ToUtf16(utf8));
}

std::string TlkJSONstring::Text() const {
    return Utf16ToUtf8(Value);
}

int TlkJSONcustomlist::Count() const {
    return static_cast<int>(items_.size());
}

TlkJSONbase* TlkJSONcustomlist::Child(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return items_[static_cast<size_t>(index)].node.get();
}

void TlkJSONcustomlist::Delete(int index) {
    if (index < 0 || index >= Count())
        return;
    const size_t last = items_.size() - 1;
    if (static_cast<size_t>(index) != last)
        items_[static_cast<size_t>(index)] = std::move(items_[last]);
    items_.pop_back();
    PositionsChanged();
}

int TlkJSONcustomlist::IndexOfObject(const TlkJSONbase* child) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].node.get() == child)
            return static_cast<int>(i);
    return -1;
}

int64_t TlkJSONcustomlist::IntegerAt(int index) const {
    return IntegerValue(Child(index));
}

double TlkJSONcustomlist::NumberAt(int index) const {
    return NumberValue(Child(index));
}

std::string TlkJSONcustomlist::TextAt(int index) const {
    return TextValue(Child(index));
}

std::u16string TlkJSONcustomlist::WideTextAt(int index) const {
    return WideTextValue(Child(index));
}

bool TlkJSONcustomlist::BooleanAt(int index) const {
    return BooleanValue(Child(index));
}

const TlkJSONlist* TlkJSONcustomlist::ListAt(int index) const {
    return AsList(Child(index));
}

const TlkJSONobject* TlkJSONcustomlist::ObjectAt(int index) const {
    return AsObject(Child(index));
}

int TlkJSONlist::Append(std::unique_ptr<TlkJSONbase> node) {
    if (!node)
        return -1;
    items_.push_back(Item{std::string(), std::move(node)});
    return Count() - 1;
}

struct TlkJSONobject::Impl {
    // Orders member positions by their names; transparent so that a name finds its position.
    struct NameLess {
        const Items* items;
        using is_transparent = void;
        std::string_view Name(int position) const { return (*items)[static_cast<size_t>(position)].name; }
        bool operator()(int a, int b) const { return Name(a) < Name(b); }
        bool operator()(int a, std::string_view b) const { return Name(a) < b; }
        bool operator()(std::string_view a, int b) const { return a < Name(b); }
    };

    explicit Impl(const Items* items) : positions(NameLess{items}) {}

    // Inserting a name that is present leaves the set unchanged: every name keeps its first
    // position.
    std::set<int, NameLess> positions;
};

TlkJSONobject::TlkJSONobject() = default;

TlkJSONobject::~TlkJSONobject() {
    std::unique_ptr<Impl> index(impl_.load(std::memory_order_acquire));
}

TlkJSONobject::Impl* TlkJSONobject::Index() const {
    if (Impl* index = impl_.load(std::memory_order_acquire))
        return index;
    auto built = std::make_unique<Impl>(&items_);
    for (int i = 0; i < Count(); ++i)
        built->positions.insert(built->positions.end(), i);
    Impl* expected = nullptr;
    if (impl_.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel))
        return built.release();
    return expected; // another reader published its index first
}

void TlkJSONobject::AddToIndex(int position) {
    if (Impl* index = impl_.load(std::memory_order_acquire))
        index->positions.insert(position);
}

void TlkJSONobject::PositionsChanged() {
    std::unique_ptr<Impl> stale(impl_.exchange(nullptr, std::memory_order_acq_rel));
}

int TlkJSONobject::Find(std::string_view name) const {
    if (Count() <= kScanLimit) {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].name == name)
                return static_cast<int>(i);
        return -1;
    }
    const Impl* index = Index();
    auto found = index->positions.find(name);
    return found == index->positions.end() ? -1 : *found;
}

TlkJSONbase* TlkJSONobject::Field(std::string_view name) const {
    return Member(name);
}

void TlkJSONobject::Put(std::string_view name, std::unique_ptr<TlkJSONbase> value) {
    if (!value)
        return;
    items_.push_back(Item{StoredName(name), std::move(value)});
    AddToIndex(Count() - 1);
}

void TlkJSONobject::Put(std::u16string name, std::unique_ptr<TlkJSONbase> value) {
    if (!value)
        return;
    items_.push_back(Item{Utf16ToUtf8(name), std::move(value)});
    AddToIndex(Count() - 1);
}

void TlkJSONobject::PutText(std::string_view name, std::string_view utf8Text) {
    Put(name, TlkJSONstring::FromText(utf8Text));
}

void TlkJSONobject::PutInteger(std::string_view name, int64_t value) {
    Put(name, std::make_unique<TlkJSONnumber>(static_cast<double>(value)));
}

TlkJSONbase* TlkJSONobject::Member(std::string_view name) const {
    const int position = Find(name);
    return position < 0 ? nullptr : items_[static_cast<size_t>(position)].node.get();
}

int TlkJSONobject::MemberIndex(std::string_view name) const {
    return Find(name);
}

std::string TlkJSONobject::MemberName(int index) const {
    if (index < 0 || index >= Count())
        return std::string();
    return items_[static_cast<size_t>(index)].name;
}

std::u16string TlkJSONobject::WideMemberName(int index) const {
    if (index < 0 || index >= Count())
        return std::u16string();
    return Utf8ToUtf16(items_[static_cast<size_t>(index)].name);
}

int64_t TlkJSONobject::IntegerOf(std::string_view name) const {
    return IntegerValue(Member(name));
}

double TlkJSONobject::NumberOf(std::string_view name) const {
    return NumberValue(Member(name));
}

std::string TlkJSONobject::TextOf(std::string_view name) const {
    return TextValue(Member(name));
}

std::u16string TlkJSONobject::WideTextOf(std::string_view name) const {
    return WideTextValue(Member(name));
}

bool TlkJSONobject::BooleanOf(std::string_view name) const {
    return BooleanValue(Member(name));
}

const TlkJSONlist* TlkJSONobject::ListOf(std::string_view name) const {
    return AsList(Member(name));
}

const TlkJSONobject* TlkJSONobject::ObjectOf(std::string_view name) const {
    return AsObject(Member(name));
}

std::vector<const TlkJSONobject*> TlkJSONobject::ObjectsOf(std::string_view name) const {
    std::vector<const TlkJSONobject*> objects;
    const TlkJSONlist* list = ListOf(name);
    if (!list)
        return objects;
    objects.reserve(static_cast<size_t>(list->Count()));
    for (int i = 0; i < list->Count(); ++i)
        objects.push_back(list->ObjectAt(i));
    return objects;
}

const TlkJSONlist* AsList(const TlkJSONbase* node) {
    return Typed<TlkJSONlist, TlkJSONtypes::jsList>(node);
}

const TlkJSONobject* AsObject(const TlkJSONbase* node) {
    return Typed<TlkJSONobject, TlkJSONtypes::jsObject>(node);
}

// ---------------------------------------------------------------------------------------------
// Reader

class TlkJSONreader {
public:
    TlkJSONreader(const char* begin, const char* end) : p_(begin), end_(end), stack_(Scratch()) {}
    ~TlkJSONreader() {
        stack_.clear();
        if (stack_.capacity() > kKeptScratch)
            std::vector<Item>().swap(stack_);
    }

    // The value at the current position, or nothing when the text is not valid there.
    std::unique_ptr<TlkJSONbase> Value() {
        SkipBlanks();
        if (p_ == end_)
            return nullptr;
        switch (*p_) {
        case 't':
            return Literal("true", 4) ? std::make_unique<TlkJSONboolean>(true) : nullptr;
        case 'f':
            return Literal("false", 5) ? std::make_unique<TlkJSONboolean>(false) : nullptr;
        case 'n':
            return Literal("null", 4) ? std::make_unique<TlkJSONnull>() : nullptr;
        case '"': {
            auto node = std::make_unique<TlkJSONstring>();
            return String(node->Value) ? std::move(node) : nullptr;
        }
        case '[':
            return List();
        case '{':
            return Object();
        default:
            return Number();
        }
    }

private:
    using Item = TlkJSONcustomlist::Item;

    void SkipBlanks() {
        while (p_ < end_ && static_cast<unsigned char>(*p_) <= 32)
            ++p_;
    }

    bool Literal(const char* word, size_t length) {
        if (static_cast<size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0)
            return false;
        p_ += length;
        return true;
    }

    // The first quotation mark, backslash or non-ASCII byte from p, or end. Eight bytes at a
    // time: the lowest flagged byte of a word is exact.
    const char* ScanPlain(const char* p) const {
        if constexpr (std::endian::native == std::endian::little) {
            while (end_ - p >= 8) {
                const uint64_t w = Load8(p);
                const uint64_t special = (w & 0x8080808080808080ULL) | ZeroBytes(w ^ 0x2222222222222222ULL) |
                                         ZeroBytes(w ^ 0x5C5C5C5C5C5C5C5CULL);
                if (special)
                    return p + std::countr_zero(special) / 8;
                p += 8;
            }
        }
        while (p < end_ && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) < 0x80)
            ++p;
        return p;
    }

    // Reads a string at p_ (on its opening quotation mark) into out. A plain ASCII string is
    // widened directly; others go through the escapes and the UTF-8 decoder.
    bool String(std::u16string& out) {
        const char* start = ++p_;
        const char* q = ScanPlain(start);
        if (q == end_)
            return false;
        if (*q == '"') {
            out = std::u16string(start, q);
            p_ = q + 1;
            return true;
        }
        if (!Decoded(start, q))
            return false;
        out.assign(decoded_.data(), decodedSize_);
        return true;
    }

    // Member names are kept as UTF-8; plain ASCII ones are taken as they stand.
    bool Name(std::string& out) {
        const char* start = ++p_;
        const char* q = ScanPlain(start);
        if (q == end_)
            return false;
        if (*q == '"') {
            out.assign(start, q);
            p_ = q + 1;
            return true;
        }
        if (!Decoded(start, q))
            return false;
        out = Utf16ToUtf8(std::u16string_view(decoded_.data(), decodedSize_));
        return true;
    }

    // Decodes the string that starts at start, whose first special byte is at q, into decoded_,
    // and moves past its closing quotation mark.
    bool Decoded(const char* start, const char* q) {
        const char* close = FindClose(q);
        if (!close)
            return false;
        const size_t bound = static_cast<size_t>(close - start);
        if (decoded_.size() < bound)
            decoded_.resize(std::max(bound, decoded_.size() * 2));
        char16_t* o = decoded_.data();
        if (!Unescape(start, close, o))
            return false;
        decodedSize_ = static_cast<size_t>(o - decoded_.data());
        p_ = close + 1;
        return true;
    }

    // The closing quotation mark of a string whose first special byte is at q, or nothing.
    const char* FindClose(const char* q) const {
        while (q < end_) {
            if (*q == '"')
                return q;
            if (*q == '\\' && ++q == end_)
                break;
            q = ScanPlain(q + 1);
        }
        return nullptr;
    }

    // Decodes [s, close) into o. \uXXXX gives that code unit; an unknown escape is dropped
    // together with the character after the backslash.
    bool Unescape(const char* s, const char* close, char16_t*& o) const {
        const auto* u = reinterpret_cast<const unsigned char*>(s);
        const auto* uend = reinterpret_cast<const unsigned char*>(close);
        while (u < uend) {
            // A run of plain ASCII ends at a special byte, at the latest at the closing quote.
            const auto* run =
                reinterpret_cast<const unsigned char*>(ScanPlain(reinterpret_cast<const char*>(u)));
            for (; u < run; ++u)
                *o++ = *u;
            if (u == uend)
                break;
            const unsigned char b = *u;
            if (b == '\\') {
                const unsigned char c = u[1]; // FindClose guarantees a byte after a backslash
                switch (c) {
                case '"':
                case '\'':
                case '/':
                case '\\':
                    *o++ = c;
                    break;
                case 'b':
                    *o++ = '\b';
                    break;
                case 'f':
                    *o++ = '\f';
                    break;
                case 'n':
                    *o++ = '\n';
                    break;
                case 'r':
                    *o++ = '\r';
                    break;
                case 't':
                    *o++ = '\t';
                    break;
                case 'u': {
                    if (uend - u < 6)
                        return false;
                    unsigned unit = 0;
                    for (int i = 2; i < 6; ++i) {
                        const int digit = HexDigitValue(static_cast<char>(u[i]));
                        if (digit < 0)
                            return false;
                        unit = unit << 4 | static_cast<unsigned>(digit);
                    }
                    *o++ = static_cast<char16_t>(unit);
                    u += 6;
                    continue;
                }
                default:
                    // Drop the whole character, not just the first byte of its UTF-8 form.
                    u += 2;
                    if (c >= 0xC0)
                        while (u < uend && IsContinuation(*u))
                            ++u;
                    continue;
                }
                u += 2;
            } else {
                DecodeMultiByte(u, uend, o);
            }
        }
        return true;
    }

    // Optional sign, digits, optionally "." and digits, optionally e/E, optional sign and
    // digits. Once "." or the exponent letter is taken, its digits are required.
    std::unique_ptr<TlkJSONbase> Number() {
        const char* p = p_;
        bool negative = false;
        if (p < end_ && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        const char* digits = p;
        uint64_t mantissa = 0;
        while (p < end_ && *p >= '0' && *p <= '9') {
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
            ++p;
        }
        const ptrdiff_t integerDigits = p - digits;
        if (integerDigits == 0)
            return nullptr;
        bool simple = integerDigits <= 15;
        if (p < end_ && *p == '.') {
            simple = false;
            const char* fraction = ++p;
            while (p < end_ && *p >= '0' && *p <= '9')
                ++p;
            if (p == fraction)
                return nullptr;
        }
        if (p < end_ && (*p == 'e' || *p == 'E')) {
            simple = false;
            ++p;
            if (p < end_ && (*p == '+' || *p == '-'))
                ++p;
            const char* exponent = p;
            while (p < end_ && *p >= '0' && *p <= '9')
                ++p;
            if (p == exponent)
                return nullptr;
        }
        double value;
        if (simple) {
            value = static_cast<double>(mantissa);
        } else {
            // from_chars is locale-free; it takes no "+", and the sign is applied below.
            const auto result = std::from_chars(digits, p, value, std::chars_format::general);
            if (result.ptr != p)
                return nullptr;
            if (result.ec == std::errc::result_out_of_range)
                value = OutOfRange(digits, p);
        }
        p_ = p;
        return std::make_unique<TlkJSONnumber>(negative ? -value : value);
    }

    // A magnitude beyond the double range saturates at the largest double (so that the
    // writer's rounding of it reads back the same); one below the smallest becomes 0.
    static double OutOfRange(const char* p, const char* end) {
        long scale = 0; // decimal exponent of the first significant digit, roughly
        bool seenDigit = false, afterPoint = false;
        for (; p < end && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                afterPoint = true;
            } else if (!seenDigit && *p == '0') {
                if (afterPoint)
                    --scale;
            } else {
                seenDigit = true;
                if (!afterPoint)
                    ++scale;
            }
        }
        if (p < end) {
            ++p;
            const bool negative = *p == '-';
            if (*p == '+' || *p == '-')
                ++p;
            long exponent = 0;
            for (; p < end; ++p)
                exponent = std::min(exponent * 10 + (*p - '0'), 100000L);
            scale += negative ? -exponent : exponent;
        }
        return scale > 0 ? std::numeric_limits<double>::max() : 0.0;
    }

    std::unique_ptr<TlkJSONbase> List() {
        if (++depth_ > kMaxDepth)
            return nullptr;
        ++p_;
        const size_t base = stack_.size();
        for (;;) {
            SkipBlanks();
            if (p_ == end_)
                return nullptr;
            if (*p_ == ']') {
                ++p_;
                break;
            }
            auto node = Value();
            if (!node)
                return nullptr;
            stack_.push_back(Item{std::string(), std::move(node)});
            SkipBlanks();
            if (p_ < end_ && *p_ == ',')
                ++p_;
        }
        auto list = std::make_unique<TlkJSONlist>();
        TakeItems(base, list->items_);
        --depth_;
        return list;
    }

    std::unique_ptr<TlkJSONbase> Object() {
        if (++depth_ > kMaxDepth)
            return nullptr;
        ++p_;
        const size_t base = stack_.size();
        for (;;) {
            SkipBlanks();
            if (p_ == end_)
                return nullptr;
            if (*p_ == '}') {
                ++p_;
                break;
            }
            if (*p_ != '"')
                return nullptr;
            const size_t slot = stack_.size();
            stack_.emplace_back();
            if (!Name(stack_[slot].name))
                return nullptr;
            SkipBlanks();
            if (p_ == end_ || *p_ != ':')
                return nullptr;
            ++p_;
            auto node = Value();
            if (!node)
                return nullptr;
            stack_[slot].node = std::move(node);
            SkipBlanks();
            if (p_ < end_ && *p_ == ',')
                ++p_;
        }
        auto object = std::make_unique<TlkJSONobject>();
        TakeItems(base, object->items_);
        --depth_;
        return object;
    }

    // Moves the children gathered since base into a container's exactly sized vector.
    template <class Items> void TakeItems(size_t base, Items& items) {
        items.reserve(stack_.size() - base);
        std::move(stack_.begin() + static_cast<ptrdiff_t>(base), stack_.end(), std::back_inserter(items));
        stack_.erase(stack_.begin() + static_cast<ptrdiff_t>(base), stack_.end());
    }

    // Kept from one text to the next on each thread (up to a size): growing it afresh for every
    // text costs more than the parse of a small one.
    static constexpr size_t kKeptScratch = 16384;
    static std::vector<Item>& Scratch() {
        thread_local std::vector<Item> stack;
        return stack;
    }

    const char* p_;
    const char* end_;
    int depth_ = 0;
    // Children of the open containers, innermost last; on failure released with the reader.
    std::vector<Item>& stack_;
    // Strings with escapes or non-ASCII bytes are decoded here first, then copied at their size.
    std::u16string decoded_;
    size_t decodedSize_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Writer

class TlkJSONwriter {
public:
    TlkJSONwriter() = default;
    TlkJSONwriter(const TlkJSONwriter&) = delete;
    TlkJSONwriter& operator=(const TlkJSONwriter&) = delete;

    std::string Take() {
        Flush();
        return std::move(out_);
    }

    void Write(const TlkJSONbase& node) {
        switch (node.SelfType()) {
        case TlkJSONtypes::jsNumber:
            WriteNumber(static_cast<const TlkJSONnumber&>(node).Value);
            break;
        case TlkJSONtypes::jsString: {
            const std::u16string& value = static_cast<const TlkJSONstring&>(node).Value;
            WriteString(value.data(), value.size());
            break;
        }
        case TlkJSONtypes::jsBoolean:
            if (static_cast<const TlkJSONboolean&>(node).Value)
                Literal("true");
            else
                Literal("false");
            break;
        case TlkJSONtypes::jsList: {
            const auto& items = static_cast<const TlkJSONcustomlist&>(node).items_;
            Put('[');
            for (size_t i = 0; i < items.size(); ++i) {
                if (i)
                    Put(',');
                Write(*items[i].node);
            }
            Put(']');
            break;
        }
        case TlkJSONtypes::jsObject: {
            const auto& items = static_cast<const TlkJSONcustomlist&>(node).items_;
            Put('{');
            for (size_t i = 0; i < items.size(); ++i) {
                if (i)
                    Put(',');
                WriteName(items[i].name);
                Put(':');
                Write(*items[i].node);
            }
            Put('}');
            break;
        }
        default: // null, and a bare base node, which holds nothing
            Literal("null");
            break;
        }
    }

private:
    // Output is gathered in a small buffer and appended to the result when it fills, so the
    // result never has to be cleared or copied as a whole while it grows. Texts are written in
    // pieces of at most kPiece units, whose escaped form always fits the buffer.
    static constexpr size_t kBuffer = 16384;
    static constexpr size_t kPiece = 2048;

    // Room for n (at most kBuffer) more bytes.
    char* Room(size_t n) {
        if (static_cast<size_t>(buffer_ + kBuffer - cur_) < n)
            Flush();
        return cur_;
    }

    void Flush() {
        out_.append(buffer_, static_cast<size_t>(cur_ - buffer_));
        cur_ = buffer_;
    }

    void Put(char c) {
        *Room(1) = c;
        ++cur_;
    }

    template <size_t N> void Literal(const char (&text)[N]) {
        std::memcpy(Room(N - 1), text, N - 1);
        cur_ += N - 1;
    }

    // Whole numbers below 10^15 as plain digits; others with 15 significant digits (the
    // shortest of fixed and exponent form, as "%.15g" in the C locale). JSON has no NaN or
    // infinity: they are written as null.
    void WriteNumber(double value) {
        char* o = Room(32);
        if (!std::isfinite(value)) {
            Literal("null");
            return;
        }
        if (std::fabs(value) < 1e15 && value == std::trunc(value))
            cur_ = std::to_chars(o, o + 32, static_cast<int64_t>(value)).ptr;
        else
            cur_ = std::to_chars(o, o + 32, value, std::chars_format::general, 15).ptr;
    }

    // Eight (or four) UTF-16 units at a time while none needs more than copying its low byte.
    static const char16_t* CopyPlainUnits(const char16_t* s, const char16_t* end, char*& o) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi16('"');
        const __m128i slash = _mm_set1_epi16('/');
        const __m128i backslash = _mm_set1_epi16('\\');
        const __m128i top = _mm_set1_epi16(0x7F);
        const __m128i space = _mm_set1_epi16(0x20);
        while (end - s >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            // Lanes outside 0x20..0x7F are non-zero here.
            const __m128i outside = _mm_or_si128(_mm_subs_epu16(v, top), _mm_subs_epu16(space, v));
            const __m128i escaped =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, slash)),
                             _mm_cmpeq_epi16(v, backslash));
            const __m128i plain = _mm_andnot_si128(escaped, _mm_cmpeq_epi16(outside, _mm_setzero_si128()));
            if (_mm_movemask_epi8(plain) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
            o += 8;
            s += 8;
        }
#endif
        if constexpr (std::endian::native == std::endian::little) {
            constexpr uint64_t kLanes = 0x0001000100010001ULL;
            constexpr uint64_t kHigh = 0x8000800080008000ULL;
            while (end - s >= 4) {
                uint64_t w;
                std::memcpy(&w, s, 8);
                if (w & (kLanes * 0xFF80)) // a unit of 0x80 or more
                    break;
                const uint64_t special = ((w - kLanes * 0x20) & ~w & kHigh) | Zero16(w ^ (kLanes * '"')) |
                                         Zero16(w ^ (kLanes * '/')) | Zero16(w ^ (kLanes * '\\'));
                if (special)
                    break;
                w = (w | (w >> 8)) & 0x0000FFFF0000FFFFULL;
                w = (w | (w >> 16)) & 0x00000000FFFFFFFFULL;
                std::memcpy(o, &w, 4);
                o += 4;
                s += 4;
            }
        }
        return s;
    }

    static uint64_t Zero16(uint64_t w) {
        return (w - 0x0001000100010001ULL) & ~w & 0x8000800080008000ULL;
    }

    void WriteString(const char16_t* s, size_t n) {
        Put('"');
        while (n) {
            size_t piece = std::min(n, kPiece);
            if (piece < n && IsHighSurrogate(s[piece - 1]))
                ++piece; // keep a surrogate pair together
            WritePiece(s, piece);
            s += piece;
            n -= piece;
        }
        Put('"');
    }

    void WritePiece(const char16_t* s, size_t n) {
        char* o = Room(n * 6);
        const char16_t* end = s + n;
        while (s < end) {
            s = CopyPlainUnits(s, end, o);
            if (s == end)
                break;
            const char16_t c = *s;
            if (c < 0x80) {
                const char escape = kEscapes[c];
                if (!escape)
                    *o++ = static_cast<char>(c);
                else
                    o = WriteEscape(escape, static_cast<unsigned char>(c), o);
                ++s;
            } else {
                size_t i = 0;
                o = EncodeNonAscii(s, static_cast<size_t>(end - s), i, o);
                s += i + 1;
            }
        }
        cur_ = o;
    }

    // Names are stored as UTF-8 already; only ASCII bytes can need an escape.
    void WriteName(const std::string& name) {
        Put('"');
        for (size_t at = 0; at < name.size(); at += kPiece)
            WriteNamePiece(name.data() + at, std::min(kPiece, name.size() - at));
        Put('"');
    }

    void WriteNamePiece(const char* s, size_t n) {
        char* o = Room(n * 6);
        const char* end = s + n;
        while (s < end) {
            if constexpr (std::endian::native == std::endian::little) {
                while (end - s >= 8) {
                    const uint64_t w = Load8(s);
                    const uint64_t special = ((w - 0x2020202020202020ULL) & ~w & 0x8080808080808080ULL) |
                                             ZeroBytes(w ^ 0x2222222222222222ULL) |
                                             ZeroBytes(w ^ 0x2F2F2F2F2F2F2F2FULL) |
                                             ZeroBytes(w ^ 0x5C5C5C5C5C5C5C5CULL);
                    if (special)
                        break;
                    std::memcpy(o, s, 8);
                    o += 8;
                    s += 8;
                }
                if (s == end)
                    break;
            }
            const auto c = static_cast<unsigned char>(*s++);
            const char escape = c < 0x80 ? kEscapes[c] : 0;
            if (!escape)
                *o++ = static_cast<char>(c);
            else
                o = WriteEscape(escape, c, o);
        }
        cur_ = o;
    }

    std::string out_;
    char buffer_[kBuffer];
    char* cur_ = buffer_;
};

// ---------------------------------------------------------------------------------------------
// Entry points

std::unique_ptr<TlkJSONbase> TlkJSON::Decode(std::string_view text) {
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
        text.remove_prefix(3);
    if (text.empty())
        return nullptr;
    try {
        SlabSession session(text.size());
        TlkJSONreader reader(text.data(), text.data() + text.size());
        return reader.Value();
    } catch (const std::exception&) {
        return nullptr; // out of memory on a huge text: not readable either
    }
}

std::unique_ptr<TlkJSONobject> TlkJSON::DecodeObject(std::string_view text) {
    auto node = Decode(text);
    if (!node || node->SelfType() != TlkJSONtypes::jsObject)
        return nullptr;
    return std::unique_ptr<TlkJSONobject>(static_cast<TlkJSONobject*>(node.release()));
}

std::unique_ptr<TlkJSONlist> TlkJSON::DecodeList(std::string_view text) {
    auto node = Decode(text);
    if (!node || node->SelfType() != TlkJSONtypes::jsList)
        return nullptr;
    return std::unique_ptr<TlkJSONlist>(static_cast<TlkJSONlist*>(node.release()));
}

std::string TlkJSON::Encode(const TlkJSONbase& node) {
    TlkJSONwriter writer;
    writer.Write(node);
    return writer.Take();
}
