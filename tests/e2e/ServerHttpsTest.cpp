// The server over HTTPS, with a certificate made for the test: on its own, and two servers on
// one PostgreSQL database behind nginx run with the configuration the documentation gives.

#include "ServerTestUtil.h"

#include "support/PostgresServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

// A self-signed certificate for 127.0.0.1 and its key, as PEM files in `folder`.
void WriteCertificate(const std::string& folder) {
    // An EC key on the P-256 curve serves both as the certificate's public key and as its signing
    // key.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    X509* certificate = X509_new();
    // Version numbers start at zero, so 2 means X.509 v3. The subjectAltName extension below needs
    // v3.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from a minute ago, to allow a small clock difference, until one day from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 60 * 60);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    // A length of -1 tells OpenSSL to take the string's own length.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer equals subject, which makes the certificate self-signed. It is signed below with its
    // own key.
    X509_set_issuer_name(certificate, name);
    X509_EXTENSION* altName = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(certificate, altName, -1);
    X509_EXTENSION_free(altName);
    ASSERT_GT(X509_sign(certificate, key, EVP_sha256()), 0);

    FILE* keyFile = std::fopen((folder + "/key.pem").c_str(), "w");
    FILE* certificateFile = std::fopen((folder + "/cert.pem").c_str(), "w");
    ASSERT_TRUE(keyFile && certificateFile);
    // Written with no cipher and no passphrase, so the server can load the key without a prompt.
    PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_X509(certificateFile, certificate);
    std::fclose(keyFile);
    std::fclose(certificateFile);
    X509_free(certificate);
    EVP_PKEY_free(key);
}

TEST(ServerHttps, ServesTheSameProtocolOverTls) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessarine-tls-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    WriteCertificate(folder);

    {
        // The enclosing block ends the server before the folder holding its certificate is
        // removed.
        ServerProcess server({"--cert", folder + "/cert.pem", "--key", folder + "/key.pem"});
        // rfind with position 0 only matches at the start, so this is a prefix test: TLS mode must
        // give an https URL.
        EXPECT_EQ(server.BaseUrl().rfind("https://127.0.0.1:", 0), 0u);
        server.AddAccount("ann@example.org", "ann's master password");

        httplib::Client client(server.BaseUrl());
        // Only the test certificate is trusted, so the login succeeds only if the server presents
        // it.
        client.set_ca_cert_path((folder + "/cert.pem").c_str());
        client.enable_server_certificate_verification(true);
        const auto login = client.Post("/api/v1/login.php",
                                       FormBody({{"email", "ann@example.org"},
                                                 {"masterpassword", "ann's master password"},
                                                 {"secretkey", kTestClientKey}}),
                                       "application/x-www-form-urlencoded");
        const auto reply = JsonReply(login);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->IntegerOf("successful"), 1);

        // Plain HTTP gets no answer from a TLS port.
        httplib::Client plain("127.0.0.1", server.Port());
        // The timeouts bound the wait. A TLS port may answer plain HTTP with nothing, or with an
        // error.
        plain.set_connection_timeout(std::chrono::seconds(5));
        plain.set_read_timeout(std::chrono::seconds(5));
        const auto refused = plain.Get("/");
        EXPECT_TRUE(!refused || refused->status != 200);
    }
    std::filesystem::remove_all(folder);
}

TEST(ServerHttps, DoesNotStartWithoutAUsableCertificate) {
    const auto folder = std::filesystem::temp_directory_path() / "tessarine-no-tls";
    std::filesystem::remove_all(folder);
    // The certificate paths do not exist.
    const CommandResult result =
        RunCommand({ServerBinary(), "--data", folder.string(), "--listen", "127.0.0.1:0", "--cert",
                    "/nonexistent.pem", "--key", "/nonexistent.pem"},
                   "");
    // The server must exit with status 1, print nothing, and create no data folder.
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Output, "");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A missing file gives an empty string, so ErrorLog is safe to call before nginx has written
// anything.
std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// nginx with docs/nginx-tessarine.conf, changed only where a test must: the servers' ports, the
// certificate, loopback ports to listen on, and files kept in the test's folder.
class DocumentedProxy {
public:
    DocumentedProxy(const std::string& folder, int firstServer, int secondServer) : folder_(folder) {
        std::string site = ReadText(std::string(TESSARINE_SOURCE_DIR) + "/docs/nginx-tessarine.conf");
        // A free loopback port for the TLS listener. Url is built from it.
        port_ = FreeLoopbackPort();
        // The documented upstream ports 8801 and 8802 become the two servers' ports. IPv6 listen
        // lines are removed. Ports 443 and 80 become free loopback ports. The certificate paths
        // point into the test folder.
        const std::pair<std::regex, std::string> edits[] = {
            {std::regex("127\\.0\\.0\\.1:8801"), "127.0.0.1:" + std::to_string(firstServer)},
            {std::regex("127\\.0\\.0\\.1:8802"), "127.0.0.1:" + std::to_string(secondServer)},
            {std::regex("listen \\[::\\]:[0-9]+[^;]*;"), ""},
            {std::regex("listen 443 ssl;"), "listen 127.0.0.1:" + std::to_string(port_) + " ssl;"},
            {std::regex("listen 80;"), "listen 127.0.0.1:" + std::to_string(FreeLoopbackPort()) + ";"},
            {std::regex("ssl_certificate /[^;]*;"), "ssl_certificate " + folder + "/cert.pem;"},
            {std::regex("ssl_certificate_key /[^;]*;"), "ssl_certificate_key " + folder + "/key.pem;"},
        };
        // Applied in order, each regex replacing every match in the whole site text.
        for (const auto& [pattern, replacement] : edits)
            site = std::regex_replace(site, pattern, replacement);
        std::ofstream(folder + "/site.conf") << site;
        // A minimal main configuration. The pid file, error log and temporary body and proxy files
        // are kept in the test folder, and the edited site is included inside the http block.
        std::ofstream(folder + "/nginx.conf")
            << "user root;\npid " << folder << "/nginx.pid;\nerror_log " << folder << "/error.log;\n"
            << "events {}\nhttp {\n  access_log off;\n  client_body_temp_path " << folder << "/body;\n"
            << "  proxy_temp_path " << folder << "/proxy;\n  include " << folder << "/site.conf;\n}\n";
        config_ = folder + "/nginx.conf";
    }
    ~DocumentedProxy() {
        // Sends stop only if Start succeeded.
        if (started_)
            RunCommand({kNginx, "-c", config_, "-s", "stop"}, "");
    }

    // `nginx -t` on the configuration: its exit status and messages.
    CommandResult Check() const { return RunCommand({kNginx, "-t", "-c", config_}, ""); }
    bool Start() {
        // started_ records success only when nginx exits with status 0.
        started_ = RunCommand({kNginx, "-c", config_}, "").ExitStatus == 0;
        return started_;
    }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string ErrorLog() const { return ReadText(folder_ + "/error.log"); }

    static constexpr const char* kNginx = "/usr/sbin/nginx";

private:
    std::string folder_;
    std::string config_;
    int port_ = 0;
    bool started_ = false;
};

TEST(ServerHttps, TwoServersOnOneDatabaseServeBehindTheDocumentedProxy) {
    ASSERT_TRUE(std::filesystem::exists(DocumentedProxy::kNginx)) << "scripts/bootstrap installs nginx";
    std::string pattern = (std::filesystem::temp_directory_path() / "tessarine-proxy-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    WriteCertificate(folder);

    const std::string database = NewPostgresDatabase();
    const std::vector<std::string> arguments = {"--database", database, "--proxy", "127.0.0.1"};
    auto first = std::make_unique<ServerProcess>(arguments);
    ServerProcess second(arguments);
    first->AddAccount("ann@example.org", "ann's master password");

    // Built after both servers exist, because the configuration needs their ports.
    auto proxy = std::make_unique<DocumentedProxy>(folder, first->Port(), second.Port());
    const CommandResult check = proxy->Check();
    // nginx -t runs first, so a bad configuration fails with its own messages instead of a silent
    // failed start.
    ASSERT_EQ(check.ExitStatus, 0) << check.Output << proxy->ErrorLog();
    ASSERT_TRUE(proxy->Start()) << proxy->ErrorLog();

    httplib::Client client(proxy->Url());
    client.set_ca_cert_path((folder + "/cert.pem").c_str());
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(std::chrono::seconds(60));
    const auto post = [&](const std::string& path, const FormList& form) {
        return client.Post(path.c_str(), FormBody(form), "application/x-www-form-urlencoded");
    };
    // nginx may take a moment to listen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Retries until a GET gets any result, or until ten seconds have passed.
    while (!client.Get("/") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // A synchronisation of about 2 MB, beyond nginx's default body limit, goes through.
    const std::string note(2 << 20, 'n');
    const std::string param =
        JsonArray({CredentialJson("big", 3, {{"name", "Big"}, {"note", note}}, 1000, 0)});
    const auto sync = JsonReply(post("/api/v1/sync.php", {{"email", "ann@example.org"},
                                                          {"masterpassword", "ann's master password"},
                                                          {"lastsynctime", "0"},
                                                          {"param", param},
                                                          {"secretkey", kTestClientKey}}));
    ASSERT_TRUE(sync) << proxy->ErrorLog();
    EXPECT_EQ(sync->IntegerOf("successful"), 1);
    // Both servers answer with it, whichever took the upload.
    for (const ServerProcess* server : {first.get(), &second}) {
        const auto all = JsonReply(server->Sync("ann@example.org", "ann's master password", 0, "[]"));
        ASSERT_TRUE(all);
        ASSERT_NE(FindCredential(*all, "big"), nullptr);
    }

    // With one server gone, the other takes every request.
    first.reset();
    for (int i = 0; i < 4; ++i) {
        const auto login = JsonReply(post("/api/v1/login.php", {{"email", "ann@example.org"},
                                                                {"masterpassword", "ann's master password"},
                                                                {"secretkey", kTestClientKey}}));
        ASSERT_TRUE(login) << i;
        EXPECT_EQ(login->IntegerOf("successful"), 1) << i;
    }
    // Stops nginx before removing the folder that holds its pid file, log and configuration.
    proxy.reset();
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing.
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
