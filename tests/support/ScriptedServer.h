#pragma once
// A small HTTP server inside the test process, on a free loopback port, whose replies the test
// scripts: odd statuses, redirects, bodies that are not JSON, replies that hang or trickle. It
// records every request it receives.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class ScriptedServer {
public:
    struct Received {
        std::string Path;
        std::string Body;
        std::string UserAgent;
        std::string ContentType;
        httplib::Params Form; // the body decoded as a form, as a standard server does it
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    ScriptedServer() {
        server_.Post(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                Received received{request.path, request.body, request.get_header_value("User-Agent"),
                                  request.get_header_value("Content-Type"), request.params};
                received_.push_back(std::move(received));
                const auto found = handlers_.find(request.path);
                if (found != handlers_.end())
                    handler = found->second;
            }
            if (handler)
                handler(request, response);
            else
                response.status = 404;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("the scripted server cannot bind a loopback port");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }

    ~ScriptedServer() {
        Release();
        server_.stop();
        thread_.join();
    }

    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& path) const { return BaseUrl() + path; }

    void On(const std::string& path, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[path] = std::move(handler);
    }
    // A fixed reply.
    void Reply(const std::string& path, int status, std::string body,
               std::string contentType = "application/json") {
        On(path, [=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, contentType.c_str());
        });
    }

    std::vector<Received> Requests() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    size_t RequestCount() const {
        std::lock_guard lock(mutex_);
        return received_.size();
    }

    // For handlers that hang: waits until the test releases them (or the server goes).
    void WaitForRelease() {
        std::unique_lock lock(releaseMutex_);
        released_cv_.wait_for(lock, std::chrono::minutes(2), [this] { return released_; });
    }
    void Release() {
        {
            std::lock_guard lock(releaseMutex_);
            released_ = true;
        }
        released_cv_.notify_all();
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::vector<Received> received_;
    std::mutex releaseMutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
};
