// tessarine-cli: the vault from the command line, on the same core, database and account server
// as the program. Reads the master password from the first line of standard input, never from
// the arguments (which other users of the computer can see).

#include "base/JSON.h"
#include "base/Localizer.h"
#include "base/Text.h"
#include "model/ApplicationPreference.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/Field.h"
#include "model/Schema.h"
#include "model/User.h"
#include "model/ValueItem.h"
#include "net/ConnectionThread.h"
#include "net/QueueDispatcher.h"
#include "net/Synchronizer.h"
#include "security/Converter.h"
#include "security/Encryptor.h"
#include "security/PasswordGenerator.h"
#include "security/Secret.h"
#include "session/ApplicationContext.h"
#include "session/Session.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: tessarine-cli [--app-folder DIR] [--email EMAIL] [--offline] COMMAND [ARGUMENTS]\n"
    "\n"
    "  login EMAIL                       sign in (at the account server, or against the account stored\n"
    "                                    here when the server cannot be asked) and synchronise\n"
    "  sync                              synchronise the vault with the account server\n"
    "  groups                            list the credential groups: number, name, title\n"
    "  list [GROUP [SEARCH]]             list a group's credentials: identifier, name; without GROUP\n"
    "                                    every group's: group, identifier, name\n"
    "  show [--json] ID                  print a credential's values, one FIELD=VALUE per line (a\n"
    "                                    backslash and a line break in a value are written \\\\ and\n"
    "                                    \\n), or with --json as one JSON object\n"
    "  add GROUP NAME [FIELD=VALUE...]   add a credential, print its identifier, and synchronise\n"
    "  edit ID FIELD=VALUE...            change a credential's values and synchronise\n"
    "  delete ID                         delete a credential and synchronise\n"
    "  generate [LENGTH]                 print a new password (16 characters by default)\n"
    "\n"
    "  --app-folder DIR   the program folder (default: the folder of this executable)\n"
    "  --email EMAIL      the account (default: the address of the last login here)\n"
    "  --offline          add, edit and delete without synchronising\n"
    "\n"
    "The master password is read from the first line of standard input. GROUP is a group's\n"
    "number, name or title. Exit status: 0 done, 1 failed, 2 wrong usage.\n";

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int WrongUsage = 2;

// Requests end by themselves (connect and stall limits); this only guards against a bug.
constexpr auto kWaitLimit = std::chrono::hours(1);

struct TOptions {
    std::string AppFolder;
    std::string Email;
    bool Offline = false;
    std::vector<std::string> Arguments; // the command and its arguments
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "tessarine-cli: %s\n\n%s", message.c_str(), kUsage);
    return WrongUsage;
}

void Error(const std::string& message) {
    std::fprintf(stderr, "tessarine-cli: %s\n", message.c_str());
}

std::optional<TOptions> ParseOptions(int argc, char** argv, std::string& problem) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!options.Arguments.empty()) {
            options.Arguments.push_back(argument);
        } else if (argument == "--app-folder" || argument == "--email") {
            if (i + 1 >= argc) {
                problem = argument + " needs a value";
                return std::nullopt;
            }
            (argument == "--app-folder" ? options.AppFolder : options.Email) = argv[++i];
        } else if (argument == "--offline") {
            options.Offline = true;
        } else if (argument == "--help" || argument == "-h") {
            problem = "help";
            return std::nullopt;
        } else if (argument.starts_with("--")) {
            problem = "unknown option " + argument;
            return std::nullopt;
        } else {
            options.Arguments.push_back(argument);
        }
    }
    if (options.Arguments.empty()) {
        problem = "no command given";
        return std::nullopt;
    }
    return options;
}

// The first line of standard input; without echo when it is a terminal.
std::string ReadMasterPassword() {
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "Master password: ");
        tcgetattr(STDIN_FILENO, &saved);
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
    // Read unbuffered into room reserved beforehand, so that no stream buffer or reallocation
    // leaves a copy behind: the one copy is wiped by its user.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::string password;
    password.reserve(4096);
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
        if (password.size() == password.capacity())
            break; // longer than any master password the server accepts
        password += static_cast<char>(c);
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

std::unique_ptr<TCredentialGroup> FindGroup(const std::string& text) {
    for (auto& group : TCredentialGroup::LoadAll()) {
        if (std::to_string(group->UniqueId) == text || EqualsIgnoringAsciiCase(group->GroupName, text) ||
            EqualsIgnoringAsciiCase(group->Title, text))
            return std::move(group);
    }
    return nullptr;
}

// The time a change made here is stamped with: the server's clock as far as it is known, and
// never before the last synchronisation, or the next cycle would not send it (a clock running
// behind, before any reply of this run has told the offset).
TDateTime ChangeTime() {
    return std::max(Context().AdjustedNow(), Context().CurrentUser->GetLastSyncTime());
}

// Sets FIELD=VALUE arguments on the credential. A field its group does not have, or an empty
// name, is refused with a message; an argument without "=" is wrong usage.
int SetValues(TCredential& credential, const std::vector<std::string>& arguments, size_t first) {
    for (size_t i = first; i < arguments.size(); ++i) {
        const size_t equals = arguments[i].find('=');
        if (equals == std::string::npos || equals == 0)
            return UsageError("expected FIELD=VALUE, got " + arguments[i]);
        const std::string name = arguments[i].substr(0, equals);
        TValueItem* item = TValueItem::Find(name, credential.Values);
        if (!item) {
            std::string names;
            for (const TField& field : credential.Group->GetSchema()->Fields)
                names += " " + field.FieldName;
            Error("the group " + credential.Group->GroupName + " has no field " + name +
                  "; its fields:" + names);
            return Failed;
        }
        item->Value = arguments[i].substr(equals + 1);
    }
    if (credential.Name().empty()) {
        Error("a credential needs a name: it is what the lists show");
        return Failed;
    }
    return Done;
}

// The credential's values with a backslash written as two and line breaks as \n and \r, so that
// every value stays on its line.
std::string OneLine(const std::string& value) {
    std::string text;
    for (const char c : value) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else
            text += c;
    }
    return text;
}

// One run of the program: the session core, the main-thread dispatcher its requests report to,
// and what the run tells the user. It follows the session as an observer and holds no session
// rule of its own.
class TCommandLine : public TSessionObserver {
public:
    explicit TCommandLine(const TOptions& options) : options(options) {
        dispatcher_->OnError = [this](std::exception_ptr error) {
            failed_ = true;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                Error(e.what());
            }
        };
        SetMainThreadDispatcher(dispatcher_);
        session.AddObserver(*this);
    }
    ~TCommandLine() override {
        session.RemoveObserver(*this);
        TConnectionThread::StopAll();
        dispatcher_->RunPending();
        SetMainThreadDispatcher(nullptr);
    }
    TCommandLine(const TCommandLine&) = delete;
    TCommandLine& operator=(const TCommandLine&) = delete;

    void OnLoginFailed(const std::string& message) override {
        Error("Login failed: " + TLocalizer::Localize(message));
    }
    void OnSyncFinished(TSynchronizer& synchronizer, const TSyncOutcome& outcome) override {
        lastSyncSucceeded_ = outcome.Succeeded;
        if (outcome.Succeeded)
            std::fprintf(stderr, "Synchronised: %zu sent, %zu received\n", synchronizer.SentCount(),
                         synchronizer.StoredCount() + synchronizer.KeptCount());
        else
            std::fprintf(stderr, "Synchronisation failed%s; local changes are sent at the next one\n",
                         outcome.Failure.empty() ? "" : (" (" + outcome.Failure + ")").c_str());
    }

    // The program's start-up, as the window runs it, in the given folder or the executable's.
    // The database must be there already: opening a missing one would create an empty file.
    bool Start() {
        const std::string folder = options.AppFolder.empty() ? ExecutableFolder() : options.AppFolder;
        Context().SetFolders(folder);
        if (!std::filesystem::exists(Context().DatabasePath)) {
            Error("no tn.sqlite in " + Context().ApplicationFolder);
            return false;
        }
        session.Start(folder);
        return true;
    }
    // Runs the session's work until nothing is under way.
    void Wait() {
        dispatcher_->DrainFor([this] { return session.Idle(); }, kWaitLimit);
    }
    // A run that reported an error fails even when its command went through.
    int Status(bool done) const { return done && !failed_ ? Done : Failed; }
    bool LastSyncSucceeded() const { return lastSyncSucceeded_; }

    const TOptions& options;
    const std::vector<std::string>& Arguments() const { return options.Arguments; }
    TSession session;

private:
    std::shared_ptr<TQueueDispatcher> dispatcher_ = std::make_shared<TQueueDispatcher>();
    bool failed_ = false;
    bool lastSyncSucceeded_ = false;
};

// Runs an automatic synchronisation after a change, as the program does after a save.
void SyncAfterChange(TCommandLine& run) {
    if (run.options.Offline)
        return;
    run.session.RequestSync(false);
    run.Wait();
}

int Login(TCommandLine& run) {
    std::string password = ReadMasterPassword();
    run.session.RememberEmail = true;
    run.session.Login(run.Arguments()[1], password);
    // The attempt keeps its own copy; this one goes at once.
    WipeText(password);
    run.Wait();
    if (!run.session.SignedIn())
        return Failed;
    std::fprintf(stderr, "Signed in as %s\n", Context().CurrentUser->Email.c_str());
    return run.Status(true);
}

int Sync(TCommandLine& run) {
    run.session.RequestSync(true);
    if (!run.session.Syncing()) {
        Error("no network connection is reported; nothing was synchronised");
        return Failed;
    }
    run.Wait();
    return run.Status(run.LastSyncSucceeded());
}

int Groups(TCommandLine&) {
    for (const auto& group : TCredentialGroup::LoadAll())
        std::printf("%d\t%s\t%s\n", group->UniqueId, group->GroupName.c_str(), group->Title.c_str());
    return Done;
}

int List(TCommandLine& run) {
    const auto& arguments = run.Arguments();
    const TUser& user = *Context().CurrentUser;
    if (arguments.size() == 1) {
        for (const auto& group : TCredentialGroup::LoadAll())
            for (const auto& credential :
                 TCredential::ListForGroup(user, *group, TCredential::SortByName, ""))
                std::printf("%s\t%s\t%s\n", group->GroupName.c_str(), credential->UniqueId.c_str(),
                            credential->Name().c_str());
        return Done;
    }
    const auto group = FindGroup(arguments[1]);
    if (!group) {
        Error("no group " + arguments[1]);
        return Failed;
    }
    const std::string search = arguments.size() > 2 ? arguments[2] : "";
    for (const auto& credential : TCredential::ListForGroup(user, *group, TCredential::SortByName, search))
        std::printf("%s\t%s\n", credential->UniqueId.c_str(), credential->Name().c_str());
    return Done;
}

int Show(TCommandLine& run) {
    std::vector<std::string> arguments(run.Arguments().begin() + 1, run.Arguments().end());
    const auto json = std::find(arguments.begin(), arguments.end(), "--json");
    const bool asJson = json != arguments.end();
    if (asJson)
        arguments.erase(json);
    if (arguments.size() != 1)
        return UsageError("show takes one identifier");
    const std::string& id = arguments[0];
    const auto credential = TCredential::Find(*Context().CurrentUser, id);
    if (!credential) {
        Error("no credential " + id);
        return Failed;
    }
    if (asJson) {
        TlkJSONobject object;
        object.PutText("uniqueid", credential->UniqueId);
        object.PutText("group", credential->Group->GroupName);
        object.PutInteger("modificationtime", TConverter::DateTimeToUnix(credential->ModificationTime));
        auto values = std::make_unique<TlkJSONobject>();
        for (const TValueItem& item : credential->Values)
            values->PutText(item.Name, item.Value);
        object.Put("values", std::move(values));
        std::printf("%s\n", TlkJSON::Encode(object).c_str());
        return Done;
    }
    for (const TValueItem& item : credential->Values)
        std::printf("%s=%s\n", item.Name.c_str(), OneLine(item.Value).c_str());
    return Done;
}

int Add(TCommandLine& run) {
    const auto& arguments = run.Arguments();
    const auto group = FindGroup(arguments[1]);
    if (!group) {
        Error("no group " + arguments[1]);
        return Failed;
    }
    TCredential credential(*group);
    std::vector<std::string> values = arguments;
    values[2] = "name=" + arguments[2];
    if (const int status = SetValues(credential, values, 2); status != Done)
        return status;
    const TUser& user = *Context().CurrentUser;
    credential.UniqueId = TCredential::NewUniqueId(user);
    credential.ModificationTime = ChangeTime();
    TCredential::Insert(credential, user);
    std::printf("%s\n", credential.UniqueId.c_str());
    SyncAfterChange(run);
    return run.Status(true);
}

int Edit(TCommandLine& run) {
    const auto& arguments = run.Arguments();
    auto credential = TCredential::Find(*Context().CurrentUser, arguments[1]);
    if (!credential) {
        Error("no credential " + arguments[1]);
        return Failed;
    }
    // Values are looked up by field: one a schema has gained since gets its place.
    TCredential edited(credential->Group);
    edited.UniqueId = credential->UniqueId;
    for (TValueItem& item : edited.Values)
        if (const TValueItem* stored = TValueItem::Find(item.Name, credential->Values))
            item.Value = stored->Value;
    for (const TValueItem& stored : credential->Values)
        if (!TValueItem::Find(stored.Name, edited.Values))
            edited.Values.push_back(stored);
    if (const int status = SetValues(edited, arguments, 2); status != Done)
        return status;
    edited.ModificationTime = ChangeTime();
    TCredential::Update(edited, *Context().CurrentUser);
    SyncAfterChange(run);
    return run.Status(true);
}

int Delete(TCommandLine& run) {
    const std::string& id = run.Arguments()[1];
    auto credential = TCredential::Find(*Context().CurrentUser, id);
    if (!credential) {
        Error("no credential " + id);
        return Failed;
    }
    credential->ModificationTime = ChangeTime();
    TCredential::MarkDeleted(*credential, *Context().CurrentUser);
    SyncAfterChange(run);
    return run.Status(true);
}

int Generate(TCommandLine& run) {
    const auto& arguments = run.Arguments();
    int length = 16;
    if (arguments.size() > 1) {
        const std::string& text = arguments[1];
        if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) < 1)
            return UsageError("LENGTH must be a number from 1 to 9999");
        length = std::stoi(text);
    }
    const int classes = TPasswordGenerator::Digits | TPasswordGenerator::LowerCase |
                        TPasswordGenerator::UpperCase | TPasswordGenerator::Punctuation;
    std::printf("%s\n", TPasswordGenerator::Generate(length, classes).c_str());
    return Done;
}

// What a command needs before its handler runs, each step including the ones before it.
enum class TNeeds {
    Nothing,     // no program folder at all
    ProgramData, // the program's start-up: folders, database, version step, preference file
    Vault,       // and the remembered (or given) account, signed in locally with the password
};

struct TCommand {
    const char* Name;
    size_t MinArguments; // after the command's name
    size_t MaxArguments;
    TNeeds Needs;
    int (*Handler)(TCommandLine&);
};

constexpr TCommand kCommands[] = {
    {"login", 1, 1, TNeeds::ProgramData, Login},   {"sync", 0, 0, TNeeds::Vault, Sync},
    {"groups", 0, 0, TNeeds::ProgramData, Groups}, {"list", 0, 2, TNeeds::Vault, List},
    {"show", 1, 2, TNeeds::Vault, Show},           {"add", 2, 1000, TNeeds::Vault, Add},
    {"edit", 2, 1000, TNeeds::Vault, Edit},        {"delete", 1, 1, TNeeds::Vault, Delete},
    {"generate", 0, 1, TNeeds::Nothing, Generate},
};

// Signs in against the stored account, without the server; the session reports a refusal.
int SignInLocally(TCommandLine& run) {
    std::string email = run.options.Email;
    if (email.empty() && run.session.Preference->RememberLastEmail())
        email = run.session.Preference->LastEmail();
    if (email.empty())
        return UsageError("no account: give --email, or log in first");
    std::string password = ReadMasterPassword();
    // Every sign-in is the last login here; the choice to remember it stays as it was.
    run.session.RememberEmail = run.session.Preference->RememberLastEmail();
    run.session.SyncAfterLogin = false;
    run.session.StartLocalLogin(email, password);
    // The signed-in account keeps the copy it needs; this one goes at once.
    WipeText(password);
    return run.session.SignedIn() ? Done : Failed;
}

int Run(const TOptions& options) {
    const std::string& name = options.Arguments[0];
    const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                      [&](const TCommand& item) { return name == item.Name; });
    if (command == std::end(kCommands))
        return UsageError("unknown command " + name);
    const size_t count = options.Arguments.size() - 1;
    if (count < command->MinArguments || count > command->MaxArguments)
        return UsageError("wrong number of arguments for " + name);

    TCommandLine run(options);
    if (command->Needs >= TNeeds::ProgramData && !run.Start())
        return Failed;
    if (command->Needs >= TNeeds::Vault) {
        if (const int status = SignInLocally(run); status != Done)
            return status;
    }
    return command->Handler(run);
}

} // namespace

int main(int argc, char** argv) {
    std::string problem;
    const auto options = ParseOptions(argc, argv, problem);
    if (!options) {
        if (problem == "help") {
            std::printf("%s", kUsage);
            return Done;
        }
        return UsageError(problem);
    }
    int status = Failed;
    try {
        status = Run(*options);
    } catch (const std::exception& error) {
        Error(error.what());
        status = Failed;
    }
    Context().Reset();
    return status;
}
