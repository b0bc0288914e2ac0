/*
 * Chooses the key and extra authorities for updates and checks a file's Ed25519 signature.
 * current() fills in the value, and verifiesFile() later uses its key on the mapped file. Both
 * decode base64 through one helper that turns malformed text into an empty string, so bad text
 * surfaces as a wrong length and a plain false.
 */
#include "update/UpdateTrust.h"

#include "platform/InstallTree.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef OSTRILAN_UPDATE_PUBLIC_KEY
#define OSTRILAN_UPDATE_PUBLIC_KEY ""
#endif

namespace ostrilan {

namespace {

std::string decodeBase64(const std::string& text) {
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return {};
    return decoded.decoded.toStdString();
}

} // namespace

UpdateTrust UpdateTrust::current() {
    UpdateTrust trust;
    trust.publicKey = decodeBase64(OSTRILAN_UPDATE_PUBLIC_KEY);
    if (!platform::InstallTree::running()) {
        // A set variable replaces the build's key even when its text doesn't decode; the key is
        // then empty and verifiesFile() returns false.
        if (const char* key = std::getenv("OSTRILAN_TEST_UPDATE_PUBLIC_KEY"))
            trust.publicKey = decodeBase64(key);
        if (const char* ca = std::getenv("OSTRILAN_TEST_UPDATE_CA")) trust.extraCAFile = ca;
    }
    return trust;
}

bool UpdateTrust::verifiesFile(const std::string& path, const std::string& signatureBase64) const {
    std::string signature = decodeBase64(signatureBase64);
    // Text that failed to decode has size 0 and stops here, before the file is opened.
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.data()),
                                    publicKey.size()),
        EVP_PKEY_free);
    if (!key) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Ed25519 signs the whole message at once, so the archive is mapped rather than read into memory.
    size_t length = size_t(st.st_size);
    // mmap rejects a length of 0, so an empty file stays unmapped and is verified as an empty
    // message. The mapping outlives the descriptor, which can be closed at once.
    void* mapping = length ? ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    ::close(fd);
    if (length && mapping == MAP_FAILED) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest is null because Ed25519 does its own hashing.
    bool valid = context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                 EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size(), static_cast<const unsigned char*>(length ? mapping : ""),
                                  length) == 1;
    if (length) ::munmap(mapping, length);
    return valid;
}

} // namespace ostrilan
