#include "net/ReplyReading.h"

#include "base/JSON.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "net/HttpRequest.h"

#include <charconv>
#include <cmath>

double IntegerPart(double value) {
    return std::trunc(value);
}

std::string IntegerText(double value) {
    return NumberText(IntegerPart(value));
}

std::string NumberText(double value) {
    if (value == 0)
        return "0";
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        return std::to_string(value);
    return std::string(buffer, result.ptr);
}

bool IsSuccessful(const TlkJSONobject& reply) {
    return IntegerPart(reply.NumberOf("successful")) != 0;
}

TSyncReply::TSyncReply() = default;
TSyncReply::~TSyncReply() = default;
TSyncReply::TSyncReply(TSyncReply&&) noexcept = default;
TSyncReply& TSyncReply::operator=(TSyncReply&&) noexcept = default;

TSyncReply ReadSyncReply(std::string_view text, const std::function<TCredentialGroups()>& loadGroups) {
    const auto reply = TlkJSON::DecodeObject(text);
    if (!reply)
        throw EInvalidReply("The account server's reply is not a JSON object");
    TSyncReply read;
    read.Successful = IsSuccessful(*reply);
    if (!read.Successful)
        return read;
    const TlkJSONlist* credentials = reply->ListOf("credentials");
    if (!credentials || credentials->Count() == 0)
        return read;

    // Built in order up to the first element that cannot be built.
    try {
        const TCredentialGroups groups = loadGroups ? loadGroups() : TCredentialGroup::LoadAll();
        read.Credentials.reserve(static_cast<size_t>(credentials->Count()));
        for (int index = 0; index < credentials->Count(); ++index)
            read.Credentials.push_back(TCredential::CreateFromJSON(*credentials->ObjectAt(index), groups));
    } catch (...) {
        read.ElementError = std::current_exception();
    }
    return read;
}
