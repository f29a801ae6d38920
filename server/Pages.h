#pragma once
// The account web site: home, sign up, forgot password, change password, contact and help us.
// Plain HTML with the style sheet and the logo inside each page, so that a page needs nothing
// from anywhere else. Every text that came from a visitor is escaped before it is shown.

#include "server/LoginLimiter.h"

#include <functional>
#include <string>
#include <string_view>

class TAuthenticator;

struct TPageReply {
    int Status = 200;
    std::string Html;
};

struct TSiteOptions {
    // Where the contact page sends people.
    std::string ContactEmail = "postmaster@localhost";
    // Sign-ups one client address may attempt per window, whether they create an account or
    // find one: the answer tells whether an address has an account.
    int SignUpsPerAddress = 10;
    std::chrono::seconds SignUpWindow{60 * 60};
};

std::string HtmlEscape(std::string_view text);

class TPages {
public:
    using UnixClock = std::function<int64_t()>;

    TPages(TAuthenticator& authenticator, TSiteOptions options, UnixClock unixNow = {});

    TPageReply Home() const;
    TPageReply SignUpForm() const;
    TPageReply SignUp(std::string_view body, std::string_view address);
    TPageReply ForgotPassword() const;
    TPageReply ChangePasswordForm() const;
    TPageReply ChangePassword(std::string_view body, std::string_view address);
    TPageReply Contact() const;
    TPageReply HelpUs() const;
    TPageReply NotFound() const;
    // A short page for an HTTP error such as 413, with its status; `html` is inserted as it stands.
    TPageReply Error(int status, std::string_view title, std::string_view html) const;

private:
    std::string SignUpPage(std::string_view notice, bool error, std::string_view email) const;
    std::string ChangePasswordPage(std::string_view notice, bool error, std::string_view email) const;

    TAuthenticator& authenticator_;
    TSiteOptions options_;
    UnixClock unixNow_;
    TLoginLimiter signUps_;
};
