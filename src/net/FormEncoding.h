#pragma once
// Bodies of the application/x-www-form-urlencoded type, as the account server reads them: a
// blank becomes "+", letters, digits and "-", ".", "_", "*" stay, and every other byte becomes
// "%" and two upper-case hexadecimal digits. Bodies carry whole vaults, so the encoder works
// from a table into one buffer sized in advance.

#include <string>
#include <string_view>

// A body of name=value pairs joined by "&", in the order they are added. Names are taken as
// they are (the program's are plain lower-case words); values are encoded.
class TFormBody {
public:
    // The encoded form of one value.
    static std::string Encode(std::string_view text);
    // Appends the encoded form of the text to out.
    static void EncodeAppend(std::string& out, std::string_view text);

    TFormBody& Add(std::string_view name, std::string_view value);
    const std::string& Text() const { return text_; }
    std::string Take() { return std::move(text_); }

private:
    std::string text_;
};
