// The server over HTTPS, with a certificate made for the test.

#include "ServerTestUtil.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>

namespace {

// A self-signed certificate for 127.0.0.1 and its key, as PEM files in `folder`.
void WriteCertificate(const std::string& folder) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 60 * 60);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_EXTENSION* altName = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(certificate, altName, -1);
    X509_EXTENSION_free(altName);
    ASSERT_GT(X509_sign(certificate, key, EVP_sha256()), 0);

    FILE* keyFile = std::fopen((folder + "/key.pem").c_str(), "w");
    FILE* certificateFile = std::fopen((folder + "/cert.pem").c_str(), "w");
    ASSERT_TRUE(keyFile && certificateFile);
    PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_X509(certificateFile, certificate);
    std::fclose(keyFile);
    std::fclose(certificateFile);
    X509_free(certificate);
    EVP_PKEY_free(key);
}

TEST(ServerHttps, ServesTheSameProtocolOverTls) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessarine-tls-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    WriteCertificate(folder);

    {
        ServerProcess server({"--cert", folder + "/cert.pem", "--key", folder + "/key.pem"});
        EXPECT_EQ(server.BaseUrl().rfind("https://127.0.0.1:", 0), 0u);
        server.AddAccount("ann@example.org", "ann's master password");

        httplib::Client client(server.BaseUrl());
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
    const CommandResult result =
        RunCommand({ServerBinary(), "--data", folder.string(), "--listen", "127.0.0.1:0", "--cert",
                    "/nonexistent.pem", "--key", "/nonexistent.pem"},
                   "");
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Output, "");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

} // namespace
