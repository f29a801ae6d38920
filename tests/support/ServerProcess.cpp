/*
 * Runs the real server binary as a child process for end-to-end tests and talks to it over HTTP.
 * Spawn forks and execs with optional pipes, and ReadUntil and WaitFor give every read and wait a
 * deadline. ServerProcess starts the binary listening on port 0 and reads the real port from its
 * first output line. It then polls until a request succeeds, and Stop ends it with SIGTERM,
 * escalating to SIGKILL. RunCommand drives one-shot commands such as add-account, and the request
 * helpers build form bodies with FormBody and send each through a fresh client.
 */
#include "support/ServerProcess.h"

#include "net/FormEncoding.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kTestClientKey = "5a1f0c7e93b24d68e1a07c3b95";

namespace {

// Startup covers both the banner and the first successful connection; stopping allows this long
// after SIGTERM, and again after SIGKILL.
constexpr auto kStartDeadline = std::chrono::seconds(30);
constexpr auto kStopDeadline = std::chrono::seconds(15);

// Starts the program with pipes for the standard streams asked for (none for a null pointer).
// The child is ended when the test process ends, even when the test process crashes, so that
// no server outlives its test.
pid_t Spawn(const std::vector<std::string>& arguments, int* stdinWrite, int* stdoutRead) {
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    // O_CLOEXEC keeps stray pipe ends out of the executed program; dup2 clears the flag on the
    // copies that become its standard streams.
    if ((stdinWrite && pipe2(inPipe, O_CLOEXEC) != 0) || (stdoutRead && pipe2(outPipe, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe failed");
    // The argument vector is built before fork because allocating in the child is not
    // async-signal-safe.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever arrive, so the
        // child quits at once.
        if (getppid() != parent)
            _exit(127);
        // Without an input pipe, standard input is /dev/null, so the program never waits on the
        // test's terminal. Standard error and, without an output pipe, standard output are
        // inherited.
        const int in = stdinWrite ? inPipe[0] : open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, STDIN_FILENO) < 0)
            _exit(127);
        if (stdoutRead && dup2(outPipe[1], STDOUT_FILENO) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        // Reached only when execv fails; 127 is the exit status the parent then sees.
        _exit(127);
    }
    if (stdinWrite) {
        close(inPipe[0]);
        *stdinWrite = inPipe[1];
    }
    if (stdoutRead) {
        close(outPipe[1]);
        *stdoutRead = outPipe[0];
    }
    return pid;
}

// Reads from the descriptor until `done` says so, the stream ends or the deadline passes.
template <class Done> void ReadUntil(int fd, std::string& text, Clock::time_point deadline, Done done) {
    while (!done(text)) {
        // Each poll gets only the time still left, so several partial reads together never pass
        // the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return;
        pollfd poller{fd, POLLIN, 0};
        const int ready = poll(&poller, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        char buffer[4096];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        // A read of zero means the child closed its output, usually because it exited.
        if (count <= 0)
            return;
        text.append(buffer, static_cast<size_t>(count));
    }
}

// Waits for the child to end until the deadline; its exit status, or nothing when it still runs.
std::optional<int> WaitFor(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // waitpid fails, for example, when the child was already reaped elsewhere; that is
        // reported as -1 rather than as still running.
        if (done < 0)
            return -1;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool CanConnect(const std::string& baseUrl) {
    httplib::Client client(baseUrl);
    client.enable_server_certificate_verification(false);
    client.set_connection_timeout(std::chrono::milliseconds(500));
    // Any HTTP response, even a 404, counts as connected; certificate checks are off so a
    // self-signed HTTPS server also qualifies.
    return static_cast<bool>(client.Get("/"));
}

} // namespace

std::string FormBody(const FormList& fields) {
    TFormBody body;
    for (const auto& [name, value] : fields)
        body.Add(name, value);
    return body.Take();
}

std::string ServerBinary() {
    if (const char* path = std::getenv("TESSARINE_SERVER_BINARY"))
        return path;
    return TESSARINE_SERVER_BINARY;
}

CommandResult RunCommand(const std::vector<std::string>& arguments, const std::string& input,
                         std::chrono::seconds timeout) {
    int in = -1;
    int out = -1;
    const pid_t pid = Spawn(arguments, &in, &out);
    const auto deadline = Clock::now() + timeout;
    const char* data = input.data();
    size_t left = input.size();
    while (left > 0) {
        const ssize_t written = write(in, data, left);
        if (written <= 0)
            break;
        data += written;
        left -= static_cast<size_t>(written);
    }
    // Closing the write end gives the command end-of-file after the input, which it needs to
    // finish reading the password.
    close(in);
    CommandResult result;
    // The predicate never stops early, so output is collected until the command closes it or the
    // deadline passes.
    ReadUntil(out, result.Output, deadline, [](const std::string&) { return false; });
    close(out);
    const auto status = WaitFor(pid, deadline);
    if (!status) {
        kill(pid, SIGKILL);
        // The killed child is reaped so that it does not remain as a zombie.
        WaitFor(pid, Clock::now() + kStopDeadline);
        throw std::runtime_error(arguments[0] + " did not finish in time");
    }
    result.ExitStatus = *status;
    return result;
}

ServerProcess::ServerProcess(std::vector<std::string> extraArguments) {
    // A server that refuses a body may close the connection while the client still writes it;
    // the test must see a failed request, not die of SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::string pattern = (fs::temp_directory_path() / "tessarine-server-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    dataFolder_ = pattern;

    // The value after the last --database wins; a trailing --database with no value is ignored.
    for (size_t i = 0; i + 1 < extraArguments.size(); ++i) {
        if (extraArguments[i] == "--database")
            database_ = extraArguments[i + 1];
    }
    // Port 0 lets the server pick a free port itself, which avoids the probe race the PostgreSQL
    // helper has to retry around.
    std::vector<std::string> arguments = {ServerBinary(), "--listen", host_ + ":0"};
    if (database_.empty())
        arguments.insert(arguments.end(), {"--data", dataFolder_});
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    int out = -1;
    pid_ = Spawn(arguments, nullptr, &out);

    // The server names its address on its first line once the socket listens.
    const auto deadline = Clock::now() + kStartDeadline;
    std::string banner;
    ReadUntil(out, banner, deadline,
              [](const std::string& text) { return text.find('\n') != std::string::npos; });
    close(out);
    const size_t colon = banner.rfind(':');
    if (banner.find("listening on") == std::string::npos || colon == std::string::npos) {
        // The destructor will not run after the throw, so the child must be stopped here.
        Stop();
        throw std::runtime_error("tessarine-server did not start: " + banner);
    }
    port_ = std::atoi(banner.c_str() + colon + 1);
    https_ = banner.find("https://") != std::string::npos;
    while (!CanConnect(BaseUrl())) {
        // Checking IsRunning stops the wait as soon as the server crashes instead of spinning
        // until the deadline.
        if (Clock::now() >= deadline || !IsRunning()) {
            Stop();
            throw std::runtime_error("tessarine-server does not accept connections");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ServerProcess::~ServerProcess() {
    Stop();
    std::error_code ignored;
    fs::remove_all(dataFolder_, ignored);
}

int ServerProcess::Stop() {
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    auto status = WaitFor(pid_, Clock::now() + kStopDeadline);
    if (!status) {
        kill(pid_, SIGKILL);
        WaitFor(pid_, Clock::now() + kStopDeadline);
        status = -1;
    }
    // Clearing the pid makes later Stop calls, including the destructor's, return -1 without
    // signalling anything.
    pid_ = -1;
    return *status;
}

bool ServerProcess::IsRunning() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    // A reaped child clears pid_, so a following Stop returns -1 instead of the real exit status.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

size_t ServerProcess::ResidentBytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

std::string ServerProcess::BaseUrl() const {
    return (https_ ? "https://" : "http://") + host_ + ":" + std::to_string(port_);
}

int64_t ServerProcess::AddAccount(const std::string& email, const std::string& password) const {
    const CommandResult result =
        RunCommand({ServerBinary(), database_.empty() ? "--data" : "--database",
                    database_.empty() ? dataFolder_ : database_, "add-account", email},
                   password + "\n");
    if (result.ExitStatus != 0)
        throw std::runtime_error("add-account " + email + " failed with status " +
                                 std::to_string(result.ExitStatus));
    // stoll parses the leading number of the output and throws if the output does not start with
    // one.
    return std::stoll(result.Output);
}

std::string ServerProcess::Database() const {
    return database_.empty() ? dataFolder_ + "/tessarine-server.sqlite" : database_;
}

std::unique_ptr<httplib::Client> ServerProcess::Client() const {
    auto client = std::make_unique<httplib::Client>(BaseUrl());
    // Tests of certificates check them with a client of their own.
    client->enable_server_certificate_verification(false);
    // With keep-alive off and a new client per call, every request opens its own connection.
    client->set_keep_alive(false);
    client->set_decompress(false);
    client->set_tcp_nodelay(true);
    client->set_connection_timeout(std::chrono::seconds(10));
    client->set_read_timeout(std::chrono::seconds(60));
    client->set_write_timeout(std::chrono::seconds(60));
    return client;
}

httplib::Result ServerProcess::Post(const std::string& path, const std::string& body,
                                    const std::string& contentType) const {
    return Client()->Post(path.c_str(), body, contentType.c_str());
}

httplib::Result ServerProcess::PostForm(const std::string& path, const FormList& fields) const {
    return Post(path, FormBody(fields));
}

httplib::Result ServerProcess::Get(const std::string& path) const {
    return Client()->Get(path.c_str());
}

httplib::Result ServerProcess::Login(const std::string& email, const std::string& password) const {
    // Field order matches the program's own requests, since FormBody keeps the list's order.
    return PostForm("/api/v1/login.php",
                    {{"email", email}, {"masterpassword", password}, {"secretkey", kTestClientKey}});
}

httplib::Result ServerProcess::Sync(const std::string& email, const std::string& password,
                                    int64_t lastSyncTime, const std::string& param) const {
    return PostForm("/api/v1/sync.php", {{"email", email},
                                         {"masterpassword", password},
                                         {"lastsynctime", std::to_string(lastSyncTime)},
                                         {"param", param},
                                         {"secretkey", kTestClientKey}});
}

httplib::Result ServerProcess::SyncDone(const std::string& email, const std::string& password,
                                        int64_t lastSyncTime, const std::string& device) const {
    return PostForm("/api/v1/syncdone.php", {{"email", email},
                                             {"masterpassword", password},
                                             {"lastsynctime", std::to_string(lastSyncTime)},
                                             {"device", device},
                                             {"secretkey", kTestClientKey}});
}
