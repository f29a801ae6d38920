#include "security/Encryptor.h"

#include "base/Text.h"
#include "security/TextCodec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>

namespace {

constexpr size_t kBlockSize = 16;
constexpr size_t kKeySize = 32;
constexpr size_t kLengthSize = 4;
constexpr size_t kMaxChunk = size_t{1} << 30;

struct CipherFree {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Fetched once for the process: looking the cipher up by name on every call would cost as
// much as the encryption itself.
const EVP_CIPHER* Cipher() {
    static const std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
        EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr));
    if (!cipher)
        throw EAESError("AES-256-ECB is not available");
    return cipher.get();
}

// Compares two prepared keys in time independent of where they differ.
bool SameKey(const unsigned char* a, const unsigned char* b) {
    uint64_t difference = 0;
    for (size_t i = 0; i < kKeySize; i += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        difference |= x ^ y;
    }
    return difference == 0;
}

// The key text cut or zero-padded to the 32 bytes of an AES-256 key; wiped when it goes.
class TPreparedKey {
public:
    explicit TPreparedKey(std::string_view key) {
        // A whole-width copy when the key is long enough, so that later whole-width reads of
        // the buffer are not held up waiting on byte-sized writes.
        if (key.size() >= kKeySize)
            std::memcpy(bytes_, key.data(), kKeySize);
        else
            std::memcpy(bytes_, key.data(), key.size());
    }
    ~TPreparedKey() { OPENSSL_cleanse(bytes_, sizeof bytes_); }
    TPreparedKey(const TPreparedKey&) = delete;
    TPreparedKey& operator=(const TPreparedKey&) = delete;

    const unsigned char* Bytes() const { return bytes_; }

private:
    alignas(16) unsigned char bytes_[kKeySize] = {};
};

// One cipher context per thread and direction, kept between calls with its key schedule:
// values are encrypted and decrypted in long runs under the same key, and setting the key up
// costs more than encrypting a typical value. Forget drops it.
class TCipherContext {
public:
    explicit TCipherContext(bool encrypt) : encrypt_(encrypt), context_(EVP_CIPHER_CTX_new()) {}
    ~TCipherContext() { OPENSSL_cleanse(key_, sizeof key_); }
    TCipherContext(const TCipherContext&) = delete;
    TCipherContext& operator=(const TCipherContext&) = delete;

    // Runs whole blocks from in to out (which may be the same) under the key.
    void Crypt(const TPreparedKey& key, const unsigned char* in, unsigned char* out, size_t size) {
        Key(key.Bytes());
        // OpenSSL counts bytes in an int: very large buffers go through in whole-block chunks.
        for (size_t done = 0; done < size;) {
            const size_t chunk = std::min(size - done, kMaxChunk);
            int written = 0;
            const int ok = encrypt_ ? EVP_EncryptUpdate(context_.get(), out + done, &written, in + done,
                                                        static_cast<int>(chunk))
                                    : EVP_DecryptUpdate(context_.get(), out + done, &written, in + done,
                                                        static_cast<int>(chunk));
            if (!ok || static_cast<size_t>(written) != chunk) {
                Forget();
                OPENSSL_cleanse(out, size);
                throw EAESError(encrypt_ ? "AES encryption failed" : "AES decryption failed");
            }
            done += chunk;
        }
    }

    // Frees the key schedule (OpenSSL wipes it) and the copy of the key.
    void Forget() {
        if (context_)
            EVP_CIPHER_CTX_reset(context_.get());
        OPENSSL_cleanse(key_, sizeof key_);
        bound_ = false;
        keyed_ = false;
    }

private:
    void Key(const unsigned char* key) {
        if (keyed_ && SameKey(key, key_))
            return;
        if (!context_)
            throw EAESError("AES context unavailable");
        // After a reset the cipher is bound anew and padding switched off again; a keyed
        // context only takes the new key.
        const EVP_CIPHER* cipher = bound_ ? nullptr : Cipher();
        const int ok = encrypt_ ? EVP_EncryptInit_ex2(context_.get(), cipher, key, nullptr, nullptr)
                                : EVP_DecryptInit_ex2(context_.get(), cipher, key, nullptr, nullptr);
        if (!ok || (!bound_ && !EVP_CIPHER_CTX_set_padding(context_.get(), 0))) {
            Forget();
            throw EAESError("AES initialisation failed");
        }
        bound_ = true;
        keyed_ = true;
        std::memcpy(key_, key, kKeySize);
    }

    bool encrypt_;
    bool bound_ = false;
    bool keyed_ = false;
    alignas(16) unsigned char key_[kKeySize] = {};
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context_;
};

TCipherContext& Context(bool encrypt) {
    thread_local TCipherContext encryptor(true);
    thread_local TCipherContext decryptor(false);
    return encrypt ? encryptor : decryptor;
}

// Frames of ordinary values fit on the stack; larger ones go to the heap.
class TScratch {
public:
    explicit TScratch(size_t size)
        : heap_(size > sizeof local_ ? std::make_unique_for_overwrite<unsigned char[]>(size) : nullptr) {}
    unsigned char* Data() { return heap_ ? heap_.get() : local_; }

private:
    unsigned char local_[1024];
    std::unique_ptr<unsigned char[]> heap_;
};

// Blank and control characters at either end, as a frame without a usable length leaves
// them: the zero padding and whatever such bytes the text had.
std::pair<size_t, size_t> TrimmedRange(const unsigned char* bytes, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const std::string_view trimmed = TrimControls(text);
    return {static_cast<size_t>(trimmed.data() - text.data()), trimmed.size()};
}

} // namespace

std::string TEncryptor::Encrypt(std::string_view text, std::string_view key) {
    if (text.empty())
        return {};
    if (text.size() > UINT32_MAX)
        throw EAESError("Text too long for encryption");

    // Frame: the length, little-endian, then the text zero-padded to whole blocks.
    const size_t padded = (text.size() + kBlockSize - 1) / kBlockSize * kBlockSize;
    const size_t frameSize = kLengthSize + padded;
    TScratch scratch(frameSize);
    unsigned char* frame = scratch.Data();
    const auto length = static_cast<uint32_t>(text.size());
    for (size_t i = 0; i < kLengthSize; ++i)
        frame[i] = static_cast<unsigned char>(length >> (8 * i));
    std::memcpy(frame + kLengthSize, text.data(), text.size());
    std::memset(frame + kLengthSize + text.size(), 0, padded - text.size());

    // Encrypted in place, so the plaintext does not outlive this call in the frame.
    try {
        const TPreparedKey prepared(key);
        Context(true).Crypt(prepared, frame + kLengthSize, frame + kLengthSize, padded);
    } catch (...) {
        OPENSSL_cleanse(frame, frameSize);
        throw;
    }

    std::string encrypted(textcodec::EncodedSize(frameSize), '\0');
    textcodec::Encode(frame, frameSize, encrypted.data());
    return encrypted;
}

std::string TEncryptor::Decrypt(std::string_view text, std::string_view key) {
    TScratch scratch(textcodec::DecodeCapacity(text.size()));
    unsigned char* frame = scratch.Data();
    const size_t frameSize = textcodec::Decode(text, frame);
    if (frameSize == 0)
        return {};
    if (frameSize < kLengthSize)
        throw EReadError();
    const size_t size = frameSize - kLengthSize;
    if (size == 0 || size % kBlockSize != 0)
        throw EAESError("Invalid buffer size for decryption");

    uint32_t length = 0;
    for (size_t i = 0; i < kLengthSize; ++i)
        length |= uint32_t{frame[i]} << (8 * i);

    std::string plain(size, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(plain.data());
    const TPreparedKey prepared(key);
    Context(false).Crypt(prepared, frame + kLengthSize, bytes, size);

    // The recorded length gives the text exactly, blanks at its ends included. A frame whose
    // length does not fit its blocks falls back to trimming the padding.
    size_t first = 0;
    size_t kept = length;
    if (length == 0 || length > size)
        std::tie(first, kept) = TrimmedRange(bytes, size);
    if (first > 0)
        std::memmove(bytes, bytes + first, kept);
    OPENSSL_cleanse(bytes + kept, size - kept);
    plain.resize(kept);
    return plain;
}

void TEncryptor::Forget() {
    Context(true).Forget();
    Context(false).Forget();
}

void WipeSecret(std::string& text) {
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}
