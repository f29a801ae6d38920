// tessarine-cli: the vault from the command line, on the same core, database and account server
// as the program. Reads the master password from the first line of standard input, never from
// the arguments (which other users of the computer can see).

#include "session/ApplicationContext.h"
#include "base/Localizer.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/User.h"
#include "model/ValueItem.h"
#include "net/ConnectionThread.h"
#include "session/HeadlessSession.h"
#include "net/QueueDispatcher.h"
#include "net/Synchronizer.h"
#include "model/ApplicationPreference.h"
#include "security/PasswordGenerator.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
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
    "  list GROUP [SEARCH]               list a group's credentials: identifier, name\n"
    "  show ID                           print a credential's values, one FIELD=VALUE per line\n"
    "  add GROUP NAME [FIELD=VALUE...]   add a credential, print its identifier, and synchronise\n"
    "  delete ID                         delete a credential and synchronise\n"
    "  generate [LENGTH]                 print a new password (16 characters by default)\n"
    "\n"
    "  --app-folder DIR   the program folder (default: the folder of this executable)\n"
    "  --email EMAIL      the account (default: the address of the last login here)\n"
    "  --offline          add and delete without synchronising\n"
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
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return text;
}

std::unique_ptr<TCredentialGroup> FindGroup(const std::string& text) {
    for (auto& group : TCredentialGroup::LoadAll()) {
        if (std::to_string(group->UniqueId) == text || Lower(group->GroupName) == Lower(text) ||
            Lower(group->Title) == Lower(text))
            return std::move(group);
    }
    return nullptr;
}

std::unique_ptr<TCredential> FindCredential(const TUser& user, const std::string& id) {
    for (const auto& group : TCredentialGroup::LoadAll()) {
        for (auto& credential : TCredential::ListForGroup(user, *group, TCredential::SortByName, "")) {
            if (credential->UniqueId == id)
                return std::move(credential);
        }
    }
    return nullptr;
}

// Runs the session's work until nothing is under way.
class TRunner {
public:
    TRunner() {
        dispatcher_->OnError = [this](std::exception_ptr error) {
            failed_ = true;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                Error(e.what());
            }
        };
        SetMainThreadDispatcher(dispatcher_);
        session.OnSyncFinished = [this](TSynchronizer& synchronizer, bool succeeded) {
            ++cycles_;
            lastSyncSucceeded_ = succeeded;
            if (succeeded)
                std::fprintf(stderr, "Synchronised: %zu sent, %zu received\n", synchronizer.SentCount(),
                             synchronizer.StoredCount() + synchronizer.KeptCount());
            else
                std::fprintf(stderr, "Synchronisation failed; local changes are sent at the next one\n");
        };
    }
    ~TRunner() {
        TConnectionThread::StopAll();
        dispatcher_->RunPending();
        SetMainThreadDispatcher(nullptr);
    }

    void Wait() {
        dispatcher_->DrainFor([this] { return session.Idle(); }, kWaitLimit);
    }
    bool Failed() const { return failed_; }
    int Cycles() const { return cycles_; }
    bool LastSyncSucceeded() const { return lastSyncSucceeded_; }

    THeadlessSession session;

private:
    std::shared_ptr<TQueueDispatcher> dispatcher_ = std::make_shared<TQueueDispatcher>();
    bool failed_ = false;
    int cycles_ = 0;
    bool lastSyncSucceeded_ = false;
};

std::string PreferenceFile() {
    return Context().ApplicationFolder + "preference.txt";
}

// Signs in against the stored account, without the server.
bool SignInLocally(TRunner& runner, const std::string& email, const std::string& password) {
    runner.session.SyncAfterLogin = false;
    runner.session.StartLocalLogin(email, password);
    if (!runner.session.SignedIn()) {
        Error(TLocalizer::Localize(runner.session.LoginFailure()));
        return false;
    }
    return true;
}

// Runs an automatic synchronisation after a change, as the program does after a save.
void SyncAfterChange(TRunner& runner, const TOptions& options) {
    if (options.Offline)
        return;
    runner.session.RequestSync(false);
    runner.Wait();
}

int Login(TRunner& runner, const std::string& email, const std::string& password) {
    runner.session.Preference = TApplicationPreference::Load(PreferenceFile());
    runner.session.RememberEmail = true;
    runner.session.Login(email, password);
    runner.Wait();
    if (!runner.session.SignedIn()) {
        Error("Login failed: " + TLocalizer::Localize(runner.session.LoginFailure()));
        return Failed;
    }
    std::fprintf(stderr, "Signed in as %s\n", Context().CurrentUser->Email.c_str());
    return runner.Failed() ? Failed : Done;
}

int Sync(TRunner& runner) {
    runner.session.RequestSync(true);
    if (!runner.session.Syncing()) {
        Error("no network connection is reported; nothing was synchronised");
        return Failed;
    }
    runner.Wait();
    return runner.LastSyncSucceeded() && !runner.Failed() ? Done : Failed;
}

int Groups() {
    for (const auto& group : TCredentialGroup::LoadAll())
        std::printf("%d\t%s\t%s\n", group->UniqueId, group->GroupName.c_str(), group->Title.c_str());
    return Done;
}

int List(const std::vector<std::string>& arguments) {
    const auto group = FindGroup(arguments[1]);
    if (!group) {
        Error("no group " + arguments[1]);
        return Failed;
    }
    const std::string search = arguments.size() > 2 ? arguments[2] : "";
    for (const auto& credential :
         TCredential::ListForGroup(*Context().CurrentUser, *group, TCredential::SortByName, search))
        std::printf("%s\t%s\n", credential->UniqueId.c_str(), credential->Name().c_str());
    return Done;
}

int Show(const std::string& id) {
    const auto credential = FindCredential(*Context().CurrentUser, id);
    if (!credential) {
        Error("no credential " + id);
        return Failed;
    }
    for (const TValueItem& item : credential->Values)
        std::printf("%s=%s\n", item.Name.c_str(), item.Value.c_str());
    return Done;
}

int Add(TRunner& runner, const TOptions& options) {
    const auto& arguments = options.Arguments;
    const auto group = FindGroup(arguments[1]);
    if (!group) {
        Error("no group " + arguments[1]);
        return Failed;
    }
    TCredential credential(*group);
    auto set = [&](const std::string& name, const std::string& value) {
        TValueItem* item = TValueItem::Find(name, credential.Values);
        if (!item) {
            std::string names;
            for (const TValueItem& field : credential.Values)
                names += " " + field.Name;
            Error("the group " + group->GroupName + " has no field " + name + "; its fields:" + names);
            return false;
        }
        item->Value = value;
        return true;
    };
    if (!set("name", arguments[2]))
        return Failed;
    for (size_t i = 3; i < arguments.size(); ++i) {
        const size_t equals = arguments[i].find('=');
        if (equals == std::string::npos || equals == 0)
            return UsageError("expected FIELD=VALUE, got " + arguments[i]);
        if (!set(arguments[i].substr(0, equals), arguments[i].substr(equals + 1)))
            return Failed;
    }
    const TUser& user = *Context().CurrentUser;
    credential.UniqueId = TCredential::NewUniqueId(user);
    credential.ModificationTime = Context().AdjustedNow();
    TCredential::Insert(credential, user);
    std::printf("%s\n", credential.UniqueId.c_str());
    SyncAfterChange(runner, options);
    return runner.Failed() ? Failed : Done;
}

int Delete(TRunner& runner, const TOptions& options) {
    auto credential = FindCredential(*Context().CurrentUser, options.Arguments[1]);
    if (!credential) {
        Error("no credential " + options.Arguments[1]);
        return Failed;
    }
    credential->ModificationTime = Context().AdjustedNow();
    TCredential::MarkDeleted(*credential, *Context().CurrentUser);
    SyncAfterChange(runner, options);
    return runner.Failed() ? Failed : Done;
}

int Generate(const std::vector<std::string>& arguments) {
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

struct TCommand {
    const char* Name;
    size_t MinArguments; // after the command's name
    size_t MaxArguments;
    bool NeedsVault;
};

constexpr TCommand kCommands[] = {
    {"login", 1, 1, false}, {"sync", 0, 0, true},   {"groups", 0, 0, false}, {"list", 1, 2, true},
    {"show", 1, 1, true},   {"add", 2, 1000, true}, {"delete", 1, 1, true},  {"generate", 0, 1, false},
};

int Run(const TOptions& options) {
    const auto& arguments = options.Arguments;
    const std::string& name = arguments[0];
    const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                      [&](const TCommand& item) { return name == item.Name; });
    if (command == std::end(kCommands))
        return UsageError("unknown command " + name);
    if (arguments.size() - 1 < command->MinArguments || arguments.size() - 1 > command->MaxArguments)
        return UsageError("wrong number of arguments for " + name);
    if (name == "generate")
        return Generate(arguments);

    const std::string folder = options.AppFolder.empty() ? ExecutableFolder() : options.AppFolder;
    Context().SetFolders(folder);
    if (!std::filesystem::exists(Context().DatabasePath)) {
        Error("no tn.sqlite in " + Context().ApplicationFolder);
        return Failed;
    }
    Context().OpenDatabase();
    if (name == "groups")
        return Groups();

    std::string email = options.Email;
    if (name == "login") {
        email = arguments[1];
    } else if (email.empty()) {
        const auto preference = TApplicationPreference::Load(PreferenceFile());
        if (preference->RememberLastEmail())
            email = preference->LastEmail();
        if (email.empty())
            return UsageError("no account: give --email, or log in first");
    }
    const std::string password = ReadMasterPassword();

    TRunner runner;
    if (name == "login")
        return Login(runner, email, password);
    if (!SignInLocally(runner, email, password))
        return Failed;
    if (name == "sync")
        return Sync(runner);
    if (name == "list")
        return List(arguments);
    if (name == "show")
        return Show(arguments[1]);
    if (name == "add")
        return Add(runner, options);
    return Delete(runner, options);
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
