// The account web site: every page, sign-up and password change, and escaping of what a
// visitor typed.

#include "ServerTestUtil.h"

namespace {

// This is a plain substring test on the body or a header.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ServerPages : public ::testing::Test {
protected:
    // One server serves every test in the suite. The contact address given here is the one the
    // contact page must show as a mailto link.
    static void SetUpTestSuite() {
        server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--address-limit", "1000", "--contact", "help@tessarine.test"});
    }
    static void TearDownTestSuite() { server.reset(); }

    // This posts the sign-up form's three fields as a visitor would type them.
    static httplib::Result SignUp(const std::string& email, const std::string& password,
                                  const std::string& confirm) {
        return server->PostForm("/signup/", {{"email", email}, {"password", password}, {"confirm", confirm}});
    }

    static inline std::unique_ptr<ServerProcess> server;
};

TEST_F(ServerPages, EveryPageIsACompleteHtmlPageWithNothingFromElsewhere) {
    // Each path is paired with a text that only that page carries.
    const std::pair<const char*, const char*> pages[] = {
        {"/", "Password manager"},
        {"/signup/", "Create your account"},
        {"/forgot-password/", "cannot be recovered"},
        {"/change-password/", "Change your master password"},
        {"/contact/", "mailto:help@tessarine.test"},
        {"/help-us/", "Help us make Tessarine better"},
    };
    for (const auto& [path, text] : pages) {
        SCOPED_TRACE(path);
        const auto page = server->Get(path);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
        // `rfind` starting at 0 returns 0 only when the body begins with the doctype.
        EXPECT_EQ(page->body.rfind("<!DOCTYPE html>", 0), 0u);
        EXPECT_TRUE(Contains(page->body, "</html>"));
        EXPECT_TRUE(Contains(page->body, "<svg"));
        EXPECT_TRUE(Contains(page->body, text));
        for (const char* outside : {"src=\"http", "href=\"http", "url(", "@import", "<script", "<link"})
            EXPECT_FALSE(Contains(page->body, outside)) << outside;
        // The policy must begin from `default-src 'none'`, so the page's own inline content is all
        // it may use.
        EXPECT_TRUE(Contains(page->get_header_value("Content-Security-Policy"), "default-src 'none'"));
        // Every page links to every other.
        for (const char* link :
             {"href=\"/signup/\"", "href=\"/forgot-password/\"", "href=\"/change-password/\"",
              "href=\"/contact/\"", "href=\"/help-us/\"", "href=\"/\""})
            EXPECT_TRUE(Contains(page->body, link)) << link;
    }
}

TEST_F(ServerPages, AddressesWithoutTheFinalSlashLeadToThePageAndUnknownOnesAnswer404) {
    const auto moved = server->Get("/signup");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 301);
    // The 301 points to the same path with the final slash added.
    EXPECT_EQ(moved->get_header_value("Location"), "/signup/");

    const auto missing = server->Get("/no-such-page/");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // An unknown path gets both the 404 status and a readable page.
    EXPECT_TRUE(Contains(missing->body, "Page not found"));
}

// Signing up on the web page and then logging in through the API shows that both use the same
// account store.
TEST_F(ServerPages, SignUpCreatesAnAccountThatLogsIn) {
    const auto page = SignUp("dora@example.org", "dora's master password", "dora's master password");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(Contains(page->body, "is ready")) << page->body;

    const auto login = JsonReply(server->Login("dora@example.org", "dora's master password"));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->IntegerOf("successful"), 1);
    EXPECT_EQ(login->ObjectOf("user")->TextOf("email"), "dora@example.org");
}

TEST_F(ServerPages, SignUpSaysWhatIsWrong) {
    server->AddAccount("eve@example.org", "eve's master password");
    struct Case {
        const char* email;
        const char* password;
        const char* confirm;
        const char* message;
    };
    // Each case breaks one rule: an empty address, one with no "@", a 5-character password against
    // the 8 required, a confirmation that differs, and an address that already exists.
    const Case cases[] = {
        {"", "long enough 1", "long enough 1", "Please enter your e-mail address."},
        {"no address", "long enough 1", "long enough 1", "valid e-mail address"},
        {"frank@example.org", "short", "short", "at least 8 characters"},
        {"frank@example.org", "long enough 1", "long enough 2", "do not match"},
        {"EVE@example.org", "long enough 1", "long enough 1", "already exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto page = SignUp(c.email, c.password, c.confirm);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_TRUE(Contains(page->body, c.message)) << page->body;
        EXPECT_TRUE(Contains(page->body, "class=\"notice error\""));
        // The password a visitor typed is never written back into the page.
        EXPECT_FALSE(Contains(page->body, c.password));
    }
}

TEST_F(ServerPages, WhatAVisitorTypedIsEscaped) {
    // The address holds a quote, angle brackets and apostrophes, all of which HTML needs escaped.
    const std::string email = "x\"><script>alert('x')</script>@example.org";
    for (const char* path : {"/signup/", "/change-password/"}) {
        SCOPED_TRACE(path);
        // The confirmation differs from the password, so neither page accepts the form, yet each
        // shows the address again.
        const auto page = server->PostForm(path, {{"email", email},
                                                  {"current", "whatever it is"},
                                                  {"password", "long enough 1"},
                                                  {"confirm", "long enough 2"}});
        ASSERT_TRUE(page);
        EXPECT_FALSE(Contains(page->body, "<script>"));
        // The expected escapes are " as &quot;, > as &gt;, < as &lt; and ' as &#39;.
        EXPECT_TRUE(
            Contains(page->body, "x&quot;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;@example.org"));
    }
}

TEST_F(ServerPages, ChangePasswordReplacesTheOldPassword) {
    const std::string email = "gus@example.org";
    const std::string oldPassword = "gus's first password";
    const std::string newPassword = "gus's second password";
    server->AddAccount(email, oldPassword);
    const auto before = JsonReply(server->Login(email, oldPassword));
    ASSERT_TRUE(before);
    const auto* account = before->ObjectOf("user");
    ASSERT_NE(account, nullptr);

    // The lambda sends the whole change form with only the current password varying, so the
    // refused and the accepted attempts differ in that one field.
    const auto change = [&](const std::string& current) {
        return server->PostForm(
            "/change-password/",
            {{"email", email}, {"current", current}, {"password", newPassword}, {"confirm", newPassword}});
    };
    // A wrong current password is refused with the same text as a failed login.
    const auto refused = change("not the password");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(Contains(refused->body, kWrongCredentialsText));

    const auto changed = change(oldPassword);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_TRUE(Contains(changed->body, "has been changed")) << changed->body;

    // Once changed, the old password fails like any wrong one.
    const auto old = JsonReply(server->Login(email, oldPassword));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->TextOf("failedtext"), kWrongCredentialsText);
    const auto now = JsonReply(server->Login(email, newPassword));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->IntegerOf("successful"), 1);
    // The account and its data key stay: the vault is still readable with the new password.
    const auto* after = now->ObjectOf("user");
    EXPECT_EQ(after->IntegerOf("uniqueid"), account->IntegerOf("uniqueid"));
    EXPECT_EQ(after->TextOf("encryptionkey"), account->TextOf("encryptionkey"));
}

} // namespace
