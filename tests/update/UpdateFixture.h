#pragma once
// Test support for the updater: a temporary folder, a publisher key, a local certificate, a loopback
// HTTPS server over a folder, app copies and zip archives.
#include "platform/InstallTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace updatetest {

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// An Ed25519 key pair made for one test.
struct Publisher {
    Publisher();
    ~Publisher();
    std::string publicKey() const; // the raw 32 bytes
    std::string publicKeyBase64() const;
    std::string sign(const std::string& file) const; // base64 signature over the file's bytes
    void* key = nullptr;
};

// A self-signed certificate for 127.0.0.1 and the server that presents it.
struct Server {
    explicit Server(const std::string& root);
    ~Server();
    std::string url(const std::string& path) const;
    std::string certificate; // PEM, for the client's trust seam
    int port = 0;
    pid_t pid = -1;
    int input = -1;
    TempDir keys;
};

// Writes the installed tree "<folder>/ostrilan" with its manifest and program; returns its path.
std::string
makeCopy(const std::string& folder, const std::string& version,
         const std::string& bundleID = "org.ostrilan.Ostrilan",
         ostrilan::platform::InstallTree::Kind kind = ostrilan::platform::InstallTree::Kind::selfContained);

struct Entry {
    std::string path;
    enum class Type { file, folder, symlink } type = Type::file;
    std::string content; // the file's bytes, or the link's target
};
// A zip archive of the given entries, in order.
void writeZip(const std::string& archive, const std::vector<Entry>& entries);
// A zip archive of every file and folder below `folder`, named relative to the folder's parent.
void zipFolder(const std::string& archive, const std::string& folder);

std::string sha256(const std::string& file);
std::string read(const std::string& file);
void write(const std::string& file, const std::string& content);
// A digest of names, types, modes and contents below a folder, to show that nothing changed.
std::string treeDigest(const std::string& folder);
std::vector<std::string> entries(const std::string& folder);

} // namespace updatetest
