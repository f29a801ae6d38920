#pragma once
// Reading the account server's replies into plain data: the number members (a number's integer
// part, and the decimal texts in which account fields carry numbers) and the synchronisation
// reply with the credentials it brings.

#include "base/DateTime.h"
#include "base/Numbers.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TCredential;
class TCredentialGroup;
class TlkJSONobject;

// The integer part of the number, cut towards zero.
double IntegerPart(double value);
// "uniqueid", "level", "status": the integer part in decimal ("-0" never appears).
std::string IntegerText(double value);
// Times: the number in decimal, fraction kept, the shortest text that reads back the same.
std::string NumberText(double value);
// Whether the reply's "successful" member reads as accepted (its integer part is not zero).
// A member of another JSON type raises EInvalidCast.
bool IsSuccessful(const TlkJSONobject& reply);

// The server's clock from a reply's "servertimestamp", as whole Unix seconds. Nothing when the
// member is missing or not a positive time that the offset can hold: taking it would move every
// later time stamp towards 1970. A member of another JSON type raises EInvalidCast.
std::optional<int64_t> ServerUnixTime(const TlkJSONobject& reply);
// Takes the server's clock from the reply into Runtime().ServerTimeOffset: the server's time minus
// the local one noted when the reply arrived, in whole seconds (halves to even). A reply without
// a usable time leaves the offset as it is. Returns the server's time.
std::optional<int64_t> TakeServerClock(const TlkJSONobject& reply, TDateTime noted);

// The reply to a synchronisation request.
struct TSyncReply {
    TSyncReply();
    ~TSyncReply();
    TSyncReply(TSyncReply&&) noexcept;
    TSyncReply& operator=(TSyncReply&&) noexcept;

    bool Successful = false;
    // Every member but "credentials", for the number and text readers.
    std::unique_ptr<TlkJSONobject> Header;
    // The received credentials in the reply's order (when no chunk handler takes them). One of a
    // group without a schema here has a group of that number alone.
    std::vector<std::unique_ptr<TCredential>> Credentials;
    // Elements that could not be built (not an object, a member of the wrong type, an empty
    // identifier, a status other than 0 and 1...), left out; and the first one's reason.
    size_t Skipped = 0;
    std::string SkipReason;
};

using TCredentialGroups = std::vector<std::unique_ptr<TCredentialGroup>>;
// Takes a chunk of received credentials in the reply's order; it may move them out.
using TCredentialChunkHandler = std::function<void(std::vector<std::unique_ptr<TCredential>>& chunk)>;

// Reads a synchronisation reply. A text that is not a JSON object raises EInvalidReply; a
// "successful" or "credentials" member of another JSON type raises EInvalidCast. A refusal reads
// nothing further. One element that cannot be built is skipped rather than failing the reply:
// it would fail every later cycle in the same way, on every computer.
//
// The reply is read element by element, never as one document: with a handler, at most
// chunkSize credentials are held at a time. The groups, needed to build received credentials,
// are loaded only when the reply brings some (the schema files by default).
TSyncReply ReadSyncReply(std::string_view text, const std::function<TCredentialGroups()>& loadGroups = {},
                         const TCredentialChunkHandler& onChunk = {}, size_t chunkSize = 1000);
