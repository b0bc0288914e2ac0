#pragma once
// What an update must prove before it is installed: the publisher's Ed25519 public key, fixed in
// the program at build time, and the certificate authorities the transport trusts.
#include <string>

namespace ostrilan {

struct UpdateTrust {
    std::string publicKey;   // the raw 32-byte Ed25519 key; empty means no update can be proven
    std::string extraCAFile; // a PEM file of further authorities; empty means the system's only

    // The build's key. A program run from a build folder (not from an installed copy) also honours
    // OSTRILAN_TEST_UPDATE_PUBLIC_KEY (base64) and OSTRILAN_TEST_UPDATE_CA (a PEM path), so that the
    // tests can sign their own archives and serve them over a local certificate.
    static UpdateTrust current();

    // Whether `signatureBase64` is a valid signature by `publicKey` over the whole file at `path`.
    bool verifiesFile(const std::string& path, const std::string& signatureBase64) const;
};

} // namespace ostrilan
