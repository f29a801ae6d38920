#pragma once
// Figures that need a fresh process: the benchmark runs its own executable again with other
// arguments and reads what the child prints, and the child reads its memory from /proc.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// What this executable prints to standard output when run again with the arguments; empty when
// it could not be started.
inline std::string RunSelf(std::vector<std::string> arguments) {
    int pipes[2];
    if (pipe(pipes) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{self.data()};
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipes[1]);
    std::string output;
    char buffer[256];
    ssize_t got = 0;
    while (spawned == 0 && (got = read(pipes[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    close(pipes[0]);
    if (spawned == 0)
        waitpid(child, nullptr, 0);
    return output;
}

// A memory figure of this process in kB from /proc/self/status ("VmRSS" now, "VmHWM" the peak,
// which starts afresh at exec), or -1.
inline long StatusKb(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    const std::string pattern = std::string(field) + ": %ld kB";
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, pattern.c_str(), &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

// The peak resident memory of this process in kB (VmHWM starts afresh at exec, unlike
// ru_maxrss, which keeps the spawning process's peak).
inline long PeakResidentKb() { return StatusKb("VmHWM"); }
