#pragma once
// What the server benchmarks send: change lists as the program writes them, and sync bodies.

#include "BenchRandom.h"
#include "net/FormEncoding.h"
#include "server/JsonText.h"
#include "server/SyncService.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

inline const char* const kPassword = "benchmark master password";

inline const char* const kSites[] = {
    "Bank",        "Mail",  "Zürich Versicherung", "Shop",   "Forum",
    "Café Müller", "Cloud", "東京 Station",        "Travel", "Health Portal"};
inline const char* const kUsers[] = {"alice", "bob", "carol.smith", "josé", "dmitri", "zoë_k", "admin"};
inline const char* const kNotes[] = {"",
                                     "",
                                     "",
                                     "PIN changed in March",
                                     "Shared with the family / ask first",
                                     "Line one\nLine two \"quoted\""};

inline std::string Escape(const std::string& text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

// A change list as the program sends it: `count` credentials whose identifiers start with `prefix`.
inline std::string ChangeList(const std::string& prefix, int count, int64_t time) {
    TBenchRandom random(0x9E3779B97F4A7C15ULL);
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        const std::string user = random.Pick(kUsers);
        std::string password;
        for (int k = 0; k < 16; ++k)
            password +=
                "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!@#$%&*/+-="[random.Next() % 66];
        if (i)
            text += ',';
        text += "{\"uniqueid\":" + Escape(prefix + "-" + std::to_string(i) + "-" + user + "@example.org") +
                ",\"groupid\":" + std::to_string(1 + random.Next() % 7) +
                ",\"valuejson\":[{\"name\":" + Escape(random.Pick(kSites)) +
                "},{\"username\":" + Escape(user) + "},{\"password\":" + Escape(password) +
                "},{\"url\":" + Escape("https://example.org/login") + "}";
        const std::string notes = random.Pick(kNotes);
        if (!notes.empty())
            text += ",{\"notes\":" + Escape(notes) + "}";
        text += "],\"modificationtime\":" + std::to_string(time + i) + ",\"status\":0}";
    }
    return text + "]";
}

inline std::string SyncBody(const std::string& email, int64_t lastSyncTime, const std::string& param) {
    return "email=" + TFormBody::Encode(email) + "&masterpassword=" + TFormBody::Encode(kPassword) +
           "&lastsynctime=" + std::to_string(lastSyncTime) + "&param=" + TFormBody::Encode(param) +
           "&secretkey=" + std::string(kClientSecretKey);
}

// A change list of one credential: `uniqueId` changed at `time`, as a small synchronisation sends it.
inline std::string SmallChangeList(const std::string& uniqueId, int64_t time) {
    return "[{\"uniqueid\":" + Escape(uniqueId) +
           ",\"groupid\":1,\"valuejson\":[{\"name\":\"Shop\"},{\"password\":\"" + std::to_string(time) +
           "\"}],\"modificationtime\":" + std::to_string(time) + ",\"status\":0}]";
}

// Runs `request(thread, i)` `each` times on each of `threads` threads at once; the number of
// requests that returned false.
inline int RunClientThreads(int threads, int each, const std::function<bool(int, int)>& request) {
    std::atomic<int> failures{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                failures += request(t, i) ? 0 : 1;
        });
    }
    for (auto& thread : running)
        thread.join();
    return failures;
}

// Whether a sync reply came back accepted.
template <class Result> bool Accepted(const Result& result) {
    return result && result->status == 200 && result->body.find("\"successful\":1") != std::string::npos;
}
