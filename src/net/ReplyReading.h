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
    // The received credentials in the reply's order, up to the first element that cannot be
    // built. Those before it are stored all the same; the cycle then fails with its error.
    std::vector<std::unique_ptr<TCredential>> Credentials;
    // That element's error; nothing when every element was built.
    std::exception_ptr ElementError;
};

using TCredentialGroups = std::vector<std::unique_ptr<TCredentialGroup>>;

// Reads a synchronisation reply. A text that is not a JSON object raises EInvalidReply; a
// "successful" or "credentials" member of another JSON type raises EInvalidCast. A refusal reads
// nothing further. The groups, needed to build received credentials, are loaded only when the
// reply brings some (the schema files by default).
TSyncReply ReadSyncReply(std::string_view text, const std::function<TCredentialGroups()>& loadGroups = {});
