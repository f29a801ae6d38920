/*
 * Renders every page of the account web site as one self-contained HTML document and handles the
 * two forms that change accounts. Each public handler builds a body and wraps it with Layout,
 * which adds the style sheet, logo, navigation bar and footer. The form handlers parse the posted
 * body and validate it. On any problem they redraw the same form through SignUpPage or
 * ChangePasswordPage, with a notice and the escaped e-mail address filled back in. A sign-up
 * reaches the authenticator's CreateAccount only after the per-address sign-up limiter allows and
 * records it, while a password change goes to the authenticator's ChangePassword, which is given
 * the address and reports whether the client is limited.
 */
#include "server/Pages.h"

#include "server/AccountStore.h"
#include "server/Authenticator.h"
#include "server/FormFields.h"
#include "server/SyncService.h"

#include <cstdio>
#include <exception>

namespace {

// One style sheet, copied into the head of every page by Layout so that a page needs no second
// request; the custom properties at the top hold the colours that the rules below share.
const char* const kStyle = R"css(
:root{--ink:#1c2733;--muted:#5a6675;--accent:#2a6f97;--accent-dark:#1f5373;--teal:#3d9a8b;--bg:#f3f5f8;
--card:#fff;--line:#dce2e9;--error:#a8261c;--ok:#25703a}
*{box-sizing:border-box}
html{background:var(--bg)}
body{margin:0;font-family:"Liberation Sans",Arial,Helvetica,sans-serif;font-size:16px;line-height:1.6;color:var(--ink)}
a{color:var(--accent)}
a:hover{color:var(--accent-dark)}
header{background:var(--card);border-bottom:1px solid var(--line)}
.bar{max-width:920px;margin:0 auto;padding:12px 24px;display:flex;align-items:center;flex-wrap:wrap;gap:8px 28px}
.brand{display:flex;align-items:center;gap:10px;font-size:21px;font-weight:bold;color:var(--ink);text-decoration:none}
.brand:hover{color:var(--ink)}
nav{display:flex;flex-wrap:wrap;gap:4px 18px}
nav a{color:var(--muted);text-decoration:none;font-size:15px;padding:4px 0;border-bottom:2px solid transparent}
nav a:hover{color:var(--accent)}
nav a.current{color:var(--accent);border-bottom-color:var(--accent)}
main{max-width:920px;margin:32px auto;padding:0 24px}
.card{background:var(--card);border:1px solid var(--line);border-radius:10px;padding:28px 32px;margin-bottom:24px;
box-shadow:0 1px 3px rgba(28,39,51,.05)}
.narrow{max-width:560px}
h1{font-size:30px;line-height:1.25;margin:0 0 14px}
h2{font-size:19px;margin:0 0 8px}
.card h2{margin-top:8px}
.lead{font-size:18px;color:var(--muted);margin:0 0 22px}
p{margin:0 0 14px}
ul,ol{margin:0 0 14px;padding-left:22px}
li{margin-bottom:6px}
.actions{display:flex;flex-wrap:wrap;gap:12px;margin:0}
.button,button{display:inline-block;background:var(--accent);color:#fff;border:0;border-radius:6px;padding:11px 22px;
font:inherit;font-weight:bold;text-decoration:none;cursor:pointer}
.button:hover,button:hover{background:var(--accent-dark);color:#fff}
.button.secondary{background:transparent;color:var(--accent);box-shadow:inset 0 0 0 2px var(--accent)}
.button.secondary:hover{background:var(--accent);color:#fff}
.grid{display:grid;grid-template-columns:repeat(auto-fit,minmax(200px,1fr));gap:16px;margin-bottom:24px}
.tile{background:var(--card);border:1px solid var(--line);border-top:4px solid var(--teal);border-radius:10px;
padding:18px 20px}
.tile p{color:var(--muted);margin:0;font-size:15px}
label{display:block;font-weight:bold;margin:18px 0 6px}
input{width:100%;padding:10px 12px;border:1px solid #c3ccd6;border-radius:6px;font:inherit;background:#fff;color:var(--ink)}
input:focus{outline:2px solid var(--accent);outline-offset:1px;border-color:var(--accent)}
form button{margin-top:24px}
.hint{font-size:14px;color:var(--muted);margin:6px 0 0}
.notice{padding:12px 16px;border-radius:6px;margin:0 0 18px;border:1px solid}
.notice.error{background:#fcebea;color:var(--error);border-color:#f1c0bb}
.notice.ok{background:#e7f4ea;color:var(--ok);border-color:#b7dcc0}
.notice.info{background:#e9f2f8;color:var(--accent-dark);border-color:#bcd6e6}
.contact{font-size:20px;font-weight:bold}
footer{max-width:920px;margin:0 auto 36px;padding:0 24px;color:var(--muted);font-size:14px}
footer a{color:var(--muted)}
)css";

// The logo drawn inline before the site name in the header; aria-hidden and focusable=false keep
// it out of screen readers and out of the tab order.
const char* const kLogo =
    R"svg(<svg width="34" height="34" viewBox="0 0 36 36" aria-hidden="true" focusable="false">)svg"
    R"svg(<g transform="rotate(45 18 18)">)svg"
    R"svg(<rect x="6" y="6" width="11" height="11" rx="2" fill="#2a6f97"/>)svg"
    R"svg(<rect x="19" y="6" width="11" height="11" rx="2" fill="#3d9a8b"/>)svg"
    R"svg(<rect x="6" y="19" width="11" height="11" rx="2" fill="#3d9a8b"/>)svg"
    R"svg(<rect x="19" y="19" width="11" height="11" rx="2" fill="#1f4e6e"/>)svg"
    R"svg(</g></svg>)svg";

// One link of the header navigation: the path it points to and the text shown for it.
struct TNavItem {
    const char* path;
    const char* title;
};

// The header links, in the order they appear; Layout marks an entry current only when its path
// equals the text a page passes, so each handler must pass its path exactly as written here,
// trailing slash included.
const TNavItem kNavigation[] = {
    {"/", "Home"},
    {"/signup/", "Sign up"},
    {"/change-password/", "Change password"},
    {"/forgot-password/", "Forgot password"},
    {"/contact/", "Contact"},
    {"/help-us/", "Help us"},
};

// The whole page around a body; `current` marks the navigation entry of this page.
std::string Layout(std::string_view title, std::string_view current, std::string_view body) {
    std::string html;
    // The style sheet and the fixed markup add a few kilobytes around the body, so reserving that
    // much up front avoids repeated growth while appending.
    html.reserve(8192 + body.size());
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    // Titles can come from Error's callers, so they are escaped here; the body, in contrast, is
    // inserted as it stands.
    html += HtmlEscape(title);
    html += " - Tessarine</title>\n<style>";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<header><div class=\"bar\"><a class=\"brand\" href=\"/\">";
    html += kLogo;
    html += "<span>Tessarine</span></a><nav>";
    for (const auto& item : kNavigation) {
        html += "<a href=\"";
        html += item.path;
        // Compares text, not pointers, because current is a string_view; a page that passes a path
        // not in the list gets no highlighted link.
        html += current == item.path ? "\" class=\"current\">" : "\">";
        html += item.title;
        html += "</a>";
    }
    html += "</nav></div></header>\n<main>\n";
    html += body;
    html += "\n</main>\n<footer>Tessarine account server &middot; <a href=\"/contact/\">Contact</a> &middot; "
            "Never give your master password to anyone.</footer>\n</body>\n</html>\n";
    return html;
}

// Wraps html in a notice box, with role alert for errors and status otherwise, so assistive
// technology announces it. Empty html yields an empty string, which is how a form drawn for the
// first time shows no box. The html is not escaped here.
std::string Notice(std::string_view html, bool error) {
    if (html.empty())
        return {};
    return std::string("<div class=\"notice ") + (error ? "error" : "ok") + "\" role=\"" +
           (error ? "alert" : "status") + "\">" + std::string(html) + "</div>\n";
}

// Characters, not bytes: continuation bytes of UTF-8 are not counted.
size_t CharacterCount(std::string_view text) {
    size_t count = 0;
    for (const char c : text) {
        // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx); for "é", bytes 0xC3
        // 0xA9, only 0xC3 counts, giving 1.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

// The complaint about a new master password, or nothing when it may be used.
std::string PasswordProblem(std::string_view password, std::string_view confirmation) {
    // The lower bound counts characters while the upper bound below counts bytes, so multi-byte
    // characters reach the upper bound sooner than their character count suggests. Length is
    // checked before the match, so a short pair that also differs reports only the length.
    if (CharacterCount(password) < kMinPasswordLength)
        return "Your master password must be at least " + std::to_string(kMinPasswordLength) +
               " characters long.";
    if (password.size() > kMaxPasswordLength)
        return "Your master password may be at most " + std::to_string(kMaxPasswordLength) +
               " characters long.";
    if (password != confirmation)
        return "The two master passwords do not match.";
    return {};
}

// Fixed texts without visitor input, so they are passed to the page builders unescaped.
const char* const kUnreadableForm = "The form could not be read. Please try again.";
const char* const kServerTrouble = "Something went wrong on the server. Please try again later.";

} // namespace

// Replaces the five characters that can end element text or a quoted attribute value with
// entities, e.g. a"<b becomes a&quot;&lt;b; every other byte, UTF-8 bytes included, is copied as
// it is.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// signUps_ is built from options_, not from options: options has already been moved into options_,
// which is declared and therefore initialised before signUps_. An empty clock falls back to
// SystemUnixNow.
TPages::TPages(TAuthenticator& authenticator, TSiteOptions options, UnixClock unixNow)
    : authenticator_(authenticator), options_(std::move(options)),
      unixNow_(unixNow ? std::move(unixNow) : SystemUnixNow),
      signUps_(TLoginLimits{1 << 30, options_.SignUpsPerAddress, options_.SignUpWindow}) {}

// A fixed page with no visitor input, marked as the home entry of the navigation.
TPageReply TPages::Home() const {
    const char* body = R"html(<section class="card">
<h1>Your passwords, kept in one safe place</h1>
<p class="lead">Tessarine is a password manager for your desktop. It keeps your logins, cards, notes and other
secrets in an encrypted vault on your computer, writes strong passwords for you, and keeps every computer you use
in step through your account on this server.</p>
<p class="actions"><a class="button" href="/signup/">Create a free account</a>
<a class="button secondary" href="/change-password/">Change your master password</a></p>
</section>
<div class="grid">
<div class="tile"><h2>One master password</h2><p>You remember one password; Tessarine remembers all the others.
Choose it with care: nobody can recover it for you.</p></div>
<div class="tile"><h2>Encrypted on your computer</h2><p>The vault on each computer is encrypted and opens only with
your e-mail address and master password.</p></div>
<div class="tile"><h2>In step everywhere</h2><p>Sign in with the same account on each of your computers: what you
add or change on one appears on the others.</p></div>
<div class="tile"><h2>Strong passwords</h2><p>The password generator writes long random passwords and rates the
ones you type yourself.</p></div>
</div>
<section class="card">
<h2>Getting started</h2>
<ol>
<li><a href="/signup/">Create an account</a> with your e-mail address and a master password.</li>
<li>Start Tessarine and sign in with the same e-mail address and master password.</li>
<li>Add your first credentials. Tessarine synchronises them with your account whenever you save.</li>
</ol>
<p>Lost your master password? Read <a href="/forgot-password/">what you can do</a>. A question or a problem?
<a href="/contact/">Write to us</a>. Would you like to lend a hand? See <a href="/help-us/">how you can help</a>.</p>
</section>)html";
    return {200, Layout("Password manager", "/", body)};
}

// Draws the sign-up form. notice is inserted as HTML, so callers escape any visitor text in it,
// while email is escaped here before it fills the value attribute.
std::string TPages::SignUpPage(std::string_view notice, bool error, std::string_view email) const {
    std::string body = R"html(<section class="card narrow">
<h1>Create your account</h1>
<p>Your account keeps your vault in step across your computers. In Tessarine, sign in with the e-mail address and
master password you choose here.</p>
)html";
    body += Notice(notice, error);
    body += R"html(<form method="post" action="/signup/">
<label for="email">E-mail address</label>
<input type="email" id="email" name="email" required maxlength="254" autocomplete="username" value=")html";
    body += HtmlEscape(email);
    body += R"html(">
<label for="password">Master password</label>
<input type="password" id="password" name="password" required minlength="8" autocomplete="new-password">
<p class="hint">At least 8 characters. Choose something long that you will remember: it cannot be recovered.</p>
<label for="confirm">Repeat the master password</label>
<input type="password" id="confirm" name="confirm" required minlength="8" autocomplete="new-password">
<button type="submit">Create account</button>
</form>
</section>)html";
    return Layout("Sign up", "/signup/", body);
}

// The first view of the form: no notice and no e-mail address.
TPageReply TPages::SignUpForm() const {
    return {200, SignUpPage({}, false, {})};
}

// Checks run in order: form, e-mail, password, then the address limiter, so a mistyped form never
// uses up the address's quota. Every rejection answers 200 with the form redrawn; only an
// unexpected exception answers 500.
TPageReply TPages::SignUp(std::string_view body, std::string_view address) {
    // A body that cannot be parsed gives the form with no e-mail address, since none could be
    // read.
    const auto form = TFormFields::Parse(body);
    if (!form)
        return {200, SignUpPage(kUnreadableForm, true, {})};
    // The e-mail address is trimmed of blanks, but the password below is kept exactly as typed,
    // blanks included.
    const std::string email(TrimBlanks(form->Value("email")));
    const std::string password = form->Value("password");
    if (email.empty())
        return {200, SignUpPage("Please enter your e-mail address.", true, email)};
    // Reached only with a non-empty address, so the empty case keeps its own message.
    if (!IsPlausibleEmail(email))
        return {200,
                SignUpPage("Please enter a valid e-mail address, such as name@example.com.", true, email)};
    // The problem text is escaped because Notice inserts its HTML as it stands.
    if (const std::string problem = PasswordProblem(password, form->Value("confirm")); !problem.empty())
        return {200, SignUpPage(HtmlEscape(problem), true, email)};
    // Only the check happens here; the attempt is recorded after it, so a blocked request adds
    // nothing to the count.
    if (signUps_.IsBlocked({}, address, TLoginLimiter::Clock::now()))
        return {200, SignUpPage("Too many sign-ups came from your network address. Please try again later.",
                                true, email)};
    // Every attempt that gets this far counts, whether it creates an account or finds one: the
    // answer tells whether the address has an account, so it is given only so often.
    signUps_.Record({}, address, TLoginLimiter::Clock::now());
    try {
        // Created from the trimmed e-mail, the password as typed and the current Unix time from
        // unixNow_.
        const TAccount account = authenticator_.CreateAccount(email, password, unixNow_());
        std::string done = R"html(<section class="card narrow">
<h1>Welcome to Tessarine</h1>
)html";
        done +=
            Notice("Your account for <strong>" + HtmlEscape(account.Email) + "</strong> is ready.", false);
        done +=
            R"html(<p>Start Tessarine and sign in with this e-mail address and your master password. Keep the
master password safe: nobody, not even the people who run this server, can recover it for you.</p>
<p><a class="button" href="/">Back to the home page</a></p>
</section>)html";
        return {200, Layout("Account created", "/signup/", done)};
    } catch (const EAccountExists&) {
        return {200,
                SignUpPage("An account with this e-mail address already exists. If it is yours, sign in with "
                           "Tessarine, or read <a href=\"/forgot-password/\">what to do when the master "
                           "password is lost</a>.",
                           true, email)};
    } catch (const std::exception& error) {
        // The cause goes only to stderr; the visitor sees the fixed server-trouble text with
        // status 500.
        std::fprintf(stderr, "tessarine-server: sign-up failed: %s\n", error.what());
        return {500, SignUpPage(kServerTrouble, true, email)};
    }
}

// A fixed page with no visitor input.
TPageReply TPages::ForgotPassword() const {
    const char* body = R"html(<section class="card">
<h1>Forgotten your master password?</h1>
<p class="lead">We are sorry: a lost master password cannot be recovered or reset.</p>
<p>Your master password is the key to your vault. On every computer, Tessarine uses it to encrypt your account
and the key that protects your credentials, so without it the vault stays closed. This server keeps only a one-way
scrypt fingerprint of the password, from which the password itself cannot be worked out: nobody, not even the
people who run this server, can look it up or tell you what it was.</p>
<h2>What you can do</h2>
<ul>
<li>Try the passwords you usually use, and watch out for upper and lower case and for the keyboard layout.</li>
<li>When you remember it, <a href="/change-password/">change it</a> to one you will not forget again.</li>
<li>If it is gone for good, <a href="/contact/">write to us</a> from the e-mail address of your account. We can
close the account so that you can start again with a new one.</li>
</ul>
</section>)html";
    return {200, Layout("Forgot password", "/forgot-password/", body)};
}

// Same pattern as SignUpPage: notice is HTML from the caller, and email is escaped into the value
// attribute.
std::string TPages::ChangePasswordPage(std::string_view notice, bool error, std::string_view email) const {
    std::string body = R"html(<section class="card narrow">
<h1>Change your master password</h1>
<p>Enter your e-mail address, your current master password and the new one.</p>
)html";
    body += Notice(notice, error);
    body += R"html(<form method="post" action="/change-password/">
<label for="email">E-mail address</label>
<input type="email" id="email" name="email" required maxlength="254" autocomplete="username" value=")html";
    body += HtmlEscape(email);
    body += R"html(">
<label for="current">Current master password</label>
<input type="password" id="current" name="current" required autocomplete="current-password">
<label for="password">New master password</label>
<input type="password" id="password" name="password" required minlength="8" autocomplete="new-password">
<p class="hint">At least 8 characters.</p>
<label for="confirm">Repeat the new master password</label>
<input type="password" id="confirm" name="confirm" required minlength="8" autocomplete="new-password">
<button type="submit">Change master password</button>
</form>
<p class="hint">Afterwards, sign in once with the new password on each of your computers while it is connected:
Tessarine then updates its own record, and the old password stops opening the vault there too.</p>
</section>)html";
    return Layout("Change password", "/change-password/", body);
}

TPageReply TPages::ChangePasswordForm() const {
    return {200, ChangePasswordPage({}, false, {})};
}

// Unlike SignUp, keeps no limiter of its own: the address goes to the authenticator, and its
// result says whether this client is limited.
TPageReply TPages::ChangePassword(std::string_view body, std::string_view address) {
    const auto form = TFormFields::Parse(body);
    if (!form)
        return {200, ChangePasswordPage(kUnreadableForm, true, {})};
    const std::string email(TrimBlanks(form->Value("email")));
    const std::string current = form->Value("current");
    const std::string password = form->Value("password");
    // The confirmation is not checked for emptiness here; an empty one fails the match inside
    // PasswordProblem.
    if (email.empty() || current.empty() || password.empty())
        return {200, ChangePasswordPage("Please fill in every field.", true, email)};
    // Validated before the authenticator runs, so a bad new password costs no check of the current
    // one.
    if (const std::string problem = PasswordProblem(password, form->Value("confirm")); !problem.empty())
        return {200, ChangePasswordPage(HtmlEscape(problem), true, email)};
    try {
        const TAuthResult result = authenticator_.ChangePassword(email, current, password, address);
        // A Limited outcome carries a wait, whose count goes into the message; that text is
        // escaped before Notice.
        if (result.Outcome == TAuthOutcome::Limited) {
            return {200, ChangePasswordPage(HtmlEscape(failed_text::TooManyAttempts(result.Wait.count())),
                                            true, email)};
        }
        // Every outcome other than Accepted and Limited shows the same text, so the page does not
        // tell an unknown e-mail apart from a wrong current password.
        if (result.Outcome != TAuthOutcome::Accepted)
            return {200, ChangePasswordPage(failed_text::WrongCredentials, true, email)};
        std::string done = R"html(<section class="card narrow">
<h1>Master password changed</h1>
)html";
        // The address as the account holds it is escaped; the surrounding strong tags stay markup.
        done += Notice("The master password of <strong>" + HtmlEscape(result.Account.Email) +
                           "</strong> has been "
                           "changed.",
                       false);
        done +=
            R"html(<p>From now on this server accepts only the new password. On each of your computers, sign in
once with the new password while it is connected: Tessarine then updates its own record, after which the old
password no longer opens the vault there either.</p>
<p><a class="button" href="/">Back to the home page</a></p>
</section>)html";
        return {200, Layout("Master password changed", "/change-password/", done)};
    } catch (const std::exception& error) {
        // The same handling as in SignUp: the cause goes to stderr, and the visitor gets the fixed
        // text with status 500.
        std::fprintf(stderr, "tessarine-server: password change failed: %s\n", error.what());
        return {500, ChangePasswordPage(kServerTrouble, true, email)};
    }
}

TPageReply TPages::Contact() const {
    // Escaped once and then used both in the mailto link and as the shown text.
    const std::string address = HtmlEscape(options_.ContactEmail);
    std::string body = R"html(<section class="card">
<h1>Contact</h1>
<p>A question about your account, a problem with Tessarine or an idea to make it better? Write to the people who
run this server:</p>
<p class="contact"><a href="mailto:)html";
    body += address;
    body += "\">";
    body += address;
    body += R"html(</a></p>
<div class="notice info">Never send your master password to anyone, us included. We will never ask for it.</div>
<p>Please write from the e-mail address of your account, and tell us which version of Tessarine you use (its About
page shows it) and what you were doing when the problem appeared.</p>
</section>)html";
    return {200, Layout("Contact", "/contact/", body)};
}

TPageReply TPages::HelpUs() const {
    const char* body = R"html(<section class="card">
<h1>Help us make Tessarine better</h1>
<p class="lead">Tessarine is made by a small team, and every bit of help counts.</p>
</section>
<div class="grid">
<div class="tile"><h2>Tell others</h2><p>If Tessarine is useful to you, tell your friends and colleagues. The Share
menu in the program makes it one click.</p></div>
<div class="tile"><h2>Report problems</h2><p>Something not working as it should? <a href="/contact/">Tell us</a>
what you did, what you expected and what happened instead.</p></div>
<div class="tile"><h2>Suggest improvements</h2><p>Ideas for new kinds of credentials, fields or features are always
welcome.</p></div>
<div class="tile"><h2>Translate</h2><p>All texts of the program live in one language file. A translation into your
language helps everyone who speaks it.</p></div>
</div>)html";
    return {200, Layout("Help us", "/help-us/", body)};
}

// Its text holds a link, which Error inserts unescaped.
TPageReply TPages::NotFound() const {
    return Error(404, "Page not found",
                 "There is no page at this address. Try the <a href=\"/\">home page</a> instead.");
}

// The title is escaped for the heading and again inside Layout for the title element; text is
// inserted as HTML, so callers must escape any visitor text in it.
TPageReply TPages::Error(int status, std::string_view title, std::string_view text) const {
    std::string body = "<section class=\"card narrow\">\n<h1>";
    body += HtmlEscape(title);
    body += "</h1>\n<p>";
    body += text;
    body += "</p>\n</section>";
    // The empty current matches no navigation path, so no link is marked on an error page.
    return {status, Layout(title, {}, body)};
}
