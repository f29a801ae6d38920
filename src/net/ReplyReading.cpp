/*
 * Turns the account server's replies into plain values. Number members become integer parts or
 * decimal texts, and the server timestamp sets the shared clock offset in Runtime(). A
 * synchronisation reply is split into a header object and a credential list: the outer object is
 * walked with TJsonWalker, and every member except the first "credentials" is decoded into Header.
 * That list is then walked element by element, building credentials with groups loaded on demand
 * and handing them out in chunks or keeping them in the reply. Each value's text is decoded on its
 * own, so malformed JSON anywhere raises EInvalidReply.
 */
#include "net/ReplyReading.h"

#include "base/JSON.h"
#include "base/Runtime.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "net/HttpRequest.h"
#include "security/Converter.h"

#include <charconv>
#include <cmath>
#include <limits>

double IntegerPart(double value) {
    return std::trunc(value);
}

std::string IntegerText(double value) {
    return NumberText(IntegerPart(value));
}

std::string NumberText(double value) {
    // This also catches -0, since -0 == 0, so IntegerText(-0.7), whose trunc is -0, gives "0"
    // rather than "-0".
    if (value == 0)
        return "0";
    char buffer[512];
    // Fixed notation with no precision gives the shortest text that reads back the same value,
    // without an exponent: 1.5 gives "1.5", and 1e20 gives "100000000000000000000".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        return std::to_string(value);
    return std::string(buffer, result.ptr);
}

bool IsSuccessful(const TlkJSONobject& reply) {
    return IntegerPart(reply.NumberOf("successful")) != 0;
}

namespace {

// "servertimestamp" when it is a positive time within the range the offset (32 bits) can reach
// from any local clock.
std::optional<double> ServerTimestamp(const TlkJSONobject& reply) {
    const double time = reply.NumberOf("servertimestamp");
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too;
    // the upper bound is twice the largest 32-bit signed value.
    if (!(time >= 1 && time <= static_cast<double>(std::numeric_limits<int32_t>::max()) * 2))
        return std::nullopt;
    return time;
}

} // namespace

std::optional<int64_t> ServerUnixTime(const TlkJSONobject& reply) {
    const auto time = ServerTimestamp(reply);
    if (!time)
        return std::nullopt;
    return static_cast<int64_t>(RoundHalfToEven(*time));
}

std::optional<int64_t> TakeServerClock(const TlkJSONobject& reply, TDateTime noted) {
    const auto time = ServerTimestamp(reply);
    if (!time)
        return std::nullopt;
    // The offset is taken against the local time noted when the reply arrived: a server time of
    // 1000.5 against a local 1000 gives 0.5, which rounds to 0 with halves to even.
    const double offset = RoundHalfToEven(*time - static_cast<double>(TConverter::DateTimeToUnix(noted)));
    // An offset outside 32 bits returns before Runtime() is written, so the previous offset stays.
    if (!(offset >= std::numeric_limits<int32_t>::min() && offset <= std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    Runtime().ServerTimeOffset = static_cast<int32_t>(offset);
    return static_cast<int64_t>(RoundHalfToEven(*time));
}

TSyncReply::TSyncReply() = default;
TSyncReply::~TSyncReply() = default;
TSyncReply::TSyncReply(TSyncReply&&) noexcept = default;
TSyncReply& TSyncReply::operator=(TSyncReply&&) noexcept = default;

namespace {

// Walks a JSON text by its punctuation, handing out the text of each value. Every value text is
// decoded on its own afterwards, which checks it; together the two check the whole text.
class TJsonWalker {
public:
    explicit TJsonWalker(std::string_view text) : text_(text) {}

    [[noreturn]] static void Unreadable() {
        throw EInvalidReply("The account server's reply is not a JSON object");
    }
    bool At(char c) {
        SkipBlanks();
        return pos_ < text_.size() && text_[pos_] == c;
    }
    void Expect(char c) {
        if (!At(c))
            Unreadable();
        ++pos_;
    }
    bool AtEnd() {
        SkipBlanks();
        return pos_ == text_.size();
    }
    // The text of the value that starts here; the walk goes on after it.
    std::string_view Value() {
        SkipBlanks();
        const size_t start = pos_;
        if (pos_ >= text_.size())
            Unreadable();
        const char first = text_[pos_];
        if (first == '"') {
            SkipString();
        } else if (first == '{' || first == '[') {
            // Containers are measured by bracket depth only, skipping strings so that brackets
            // inside them do not count; whether the brackets match is left to the later decode.
            // For {"a":[1]} the depth runs 1, 2, 1, 0, and the walk stops just after the closing
            // brace.
            int depth = 0;
            do {
                const char c = text_[pos_];
                if (c == '"') {
                    SkipString();
                    continue;
                }
                if (c == '{' || c == '[')
                    ++depth;
                else if (c == '}' || c == ']')
                    --depth;
                ++pos_;
            } while (depth > 0 && pos_ < text_.size());
            // The text ran out with brackets still open.
            if (depth != 0)
                Unreadable();
        } else {
            // Numbers, true, false and null run until a blank or punctuation; an empty run means a
            // stray comma, colon or closing bracket.
            while (pos_ < text_.size() && !IsEnd(text_[pos_]))
                ++pos_;
            if (pos_ == start)
                Unreadable();
        }
        return text_.substr(start, pos_ - start);
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool IsEnd(char c) { return IsBlank(c) || c == ',' || c == '}' || c == ']' || c == ':'; }
    void SkipBlanks() {
        while (pos_ < text_.size() && IsBlank(text_[pos_]))
            ++pos_;
    }
    void SkipString() {
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            // A backslash skips the character after it, so an escaped quote does not end the
            // string; a string with no closing quote raises.
            if (c == '\\')
                ++pos_;
            else if (c == '"')
                return;
        }
        Unreadable();
    }

    std::string_view text_;
    size_t pos_ = 0;
};

std::unique_ptr<TlkJSONbase> DecodeValue(std::string_view text) {
    auto node = TlkJSON::Decode(text);
    if (!node)
        TJsonWalker::Unreadable();
    return node;
}

std::string MemberName(std::string_view quoted) {
    // Wrapping the quoted name in a one-member object lets the JSON decoder undo its escapes.
    const auto object = TlkJSON::DecodeObject("{" + std::string(quoted) + ":0}");
    if (!object)
        TJsonWalker::Unreadable();
    return object->MemberName(0);
}

} // namespace

TSyncReply ReadSyncReply(std::string_view text, const std::function<TCredentialGroups()>& loadGroups,
                         const TCredentialChunkHandler& onChunk, size_t chunkSize) {
    TSyncReply read;
    read.Header = std::make_unique<TlkJSONobject>();
    std::optional<std::string_view> credentials;
    TJsonWalker walker(text);
    walker.Expect('{');
    if (walker.At('}')) {
        walker.Expect('}');
    } else {
        for (;;) {
            if (!walker.At('"'))
                TJsonWalker::Unreadable();
            const std::string name = MemberName(walker.Value());
            walker.Expect(':');
            const std::string_view value = walker.Value();
            // Only the first "credentials" is kept as raw text for the element walk; a repeated
            // one is decoded into Header like any other member.
            if (name == "credentials" && !credentials)
                credentials = value;
            else
                read.Header->Put(name, DecodeValue(value));
            if (!walker.At(','))
                break;
            walker.Expect(',');
        }
        walker.Expect('}');
    }
    // Anything after the closing brace makes the whole reply unreadable.
    if (!walker.AtEnd())
        TJsonWalker::Unreadable();

    read.Successful = IsSuccessful(*read.Header);
    // A refusal, or a reply without credentials, returns before any group is loaded.
    if (!read.Successful || !credentials)
        return read;
    if (credentials->empty() || credentials->front() != '[') {
        // Not a list: the same error as for any member of the wrong type.
        AsList(DecodeValue(*credentials).get());
        TJsonWalker::Unreadable();
    }

    std::optional<TCredentialGroups> groups;
    std::vector<std::unique_ptr<TCredential>> chunk;
    TJsonWalker list(*credentials);
    list.Expect('[');
    if (list.At(']')) {
        list.Expect(']');
        return read;
    }
    for (;;) {
        // An element that is not valid JSON raises for the whole reply; only failures while
        // building a credential are skipped below.
        const auto element = DecodeValue(list.Value());
        try {
            const TlkJSONobject* object = AsObject(element.get());
            // Groups are loaded once, at the first element that is an object.
            if (!groups)
                groups = loadGroups ? loadGroups() : TCredentialGroup::LoadAll();
            chunk.push_back(TCredential::CreateFromJSON(*object, *groups, true));
        } catch (const std::exception& error) {
            // The post-increment keeps the reason of the first skipped element only.
            if (read.Skipped++ == 0)
                read.SkipReason = error.what();
        }
        // A chunk is handed over as soon as chunkSize is reached, then cleared, since the handler
        // may have moved the credentials out.
        if (onChunk && chunk.size() >= chunkSize) {
            onChunk(chunk);
            chunk.clear();
        }
        if (!list.At(','))
            break;
        list.Expect(',');
    }
    list.Expect(']');
    // The last partial chunk goes to the handler; without a handler, every built credential stays
    // in Credentials.
    if (onChunk) {
        if (!chunk.empty())
            onChunk(chunk);
    } else {
        read.Credentials = std::move(chunk);
    }
    return read;
}
