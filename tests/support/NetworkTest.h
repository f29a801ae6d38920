#pragma once
// A fixture for tests that send requests: a temporary program folder whose configuration names
// the server under test, a queue dispatcher standing for the main thread, and waiting with a
// deadline. Every worker is joined before the next test starts.

#include "model/User.h"
#include "net/ConnectionThread.h"
#include "net/QueueDispatcher.h"
#include "net/Reachability.h"
#include "session/ApplicationContext.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override { SetMainThreadDispatcher(dispatcher); }
    void TearDown() override {
        TReachability::SetProbe(nullptr);
        dispatcher->DrainFor([] { return TConnectionThread::Count() == 0; }, std::chrono::seconds(60));
        dispatcher->RunPending();
        SetMainThreadDispatcher(nullptr);
    }

    // Names the server in tessarine.ini, with time-outs in seconds.
    void PointAt(const std::string& baseUrl, int connectTimeout = 5, int stallTimeout = 5) {
        folder.WriteFile("tessarine.ini",
                         "[Server]\napi=" + baseUrl + "\nwebsite=" + baseUrl +
                             "\n[Network]\nconnecttimeout=" + std::to_string(connectTimeout) +
                             "\nstalltimeout=" + std::to_string(stallTimeout) + "\n");
    }

    bool WaitFor(const std::function<bool()>& condition,
                 std::chrono::steady_clock::duration timeout = std::chrono::seconds(60)) {
        return dispatcher->DrainFor(condition, timeout);
    }
    bool WaitForWorkers() {
        return WaitFor([] { return TConnectionThread::Count() == 0; });
    }

    // The texts of the errors that escaped handlers since the last call.
    std::vector<std::string> TakeErrors() {
        std::vector<std::string> texts;
        for (const auto& error : dispatcher->TakeErrors()) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                texts.push_back(e.what());
            }
        }
        return texts;
    }

    ProgramFolder folder;
    std::shared_ptr<TQueueDispatcher> dispatcher = std::make_shared<TQueueDispatcher>();
};

// The account fields a login reply carries, as plain texts.
inline TAccountFields AccountFieldsFor(const std::string& email, int32_t uniqueId, const std::string& key,
                                       int64_t creationDate = 1600000000) {
    return {{"uniqueid", std::to_string(uniqueId)},
            {"email", email},
            {"encryptionkey", key},
            {"level", "1"},
            {"creationdate", std::to_string(creationDate)},
            {"expirydate", "0"},
            {"status", "1"},
            {"lastsynctime", "0"}};
}

// An account stored in the program folder as an earlier login leaves it.
inline void StoreAccount(const std::string& email, const std::string& password, int32_t uniqueId = 7,
                         const std::string& key = "data-key-7") {
    auto user = TUser::CreateFromFields(AccountFieldsFor(email, uniqueId, key), password);
    TUser::Save(*user);
}

// A second program folder for another device: the installed files and a fresh tn.sqlite, without
// touching the application context (which belongs to the test's own folder). Removed when it goes.
class DeviceFolder {
public:
    explicit DeviceFolder(const std::string& serverUrl) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "tessarine-device-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        path_ = pattern + "/";
        const fs::path installed = TESSARINE_PROGRAM_DIR;
        for (const char* entry : {"schemas", "languages", "setting.txt"})
            fs::copy(installed / entry, path_ + entry, fs::copy_options::recursive);
        fs::copy_file(TESSARINE_TEMPLATE_DB, path_ + "tn.sqlite");
        std::ofstream(path_ + "tessarine.ini")
            << "[Server]\napi=" << serverUrl << "\n[Network]\nconnecttimeout=5\nstalltimeout=10\n";
    }
    ~DeviceFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    DeviceFolder(const DeviceFolder&) = delete;
    DeviceFolder& operator=(const DeviceFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
