#pragma once
// The preferences needed before anyone signs in: whether the login panel remembers the last
// e-mail address, and that address. One line of JSON in "preference.txt" beside the program,
// both members encrypted under a key fixed in the program. A damaged file reads as the
// defaults (not remembering, no address).

#include <memory>
#include <string>

class TApplicationPreference {
public:
    static constexpr const char* Key = "Rt7#mQ2v!Lp9@xW4&Zk8$Hn3%Bd6+Yc1";

    // Never fails: a missing or damaged file gives the defaults.
    static std::unique_ptr<TApplicationPreference> Load(const std::string& fileName);

    bool RememberLastEmail() const { return rememberLastEmail_; }
    const std::string& LastEmail() const { return lastEmail_; }
    // Each setter rewrites the file at once; EFOpenError when it cannot be written.
    void SetRememberLastEmail(bool remember);
    void SetLastEmail(const std::string& email);

    // Writes the file: "rememberlastemail", then "lastemail" only when remembering.
    void Save() const;
    const std::string& FileName() const { return fileName_; }

private:
    bool rememberLastEmail_ = false;
    std::string lastEmail_;
    std::string fileName_;
};
