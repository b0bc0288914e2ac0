/*
 * Builds what the updater tests run against: temporary folders, signing keys, an HTTPS server in a
 * child process, app trees and zip archives. A tree from makeCopy goes through zipFolder and
 * writeZip into an archive, which sha256 and Publisher then describe for a feed. Folders, keys and
 * the server process belong to their objects and end with them. The file helpers work on whole
 * files in memory, and listings are sorted so that two runs can be compared.
 */
#include "UpdateFixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Other areas' tests share the server, whose script lives with the update tests' fixtures.
#ifndef OSTRILAN_UPDATE_FIXTURES
#define OSTRILAN_UPDATE_FIXTURES OSTRILAN_TEST_FIXTURES
#endif

namespace updatetest {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/ostrilan-update-test-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    path = pattern;
}

TempDir::~TempDir() {
    // The error_code form doesn't throw for a file that can't be removed, which in a destructor
    // would end the program.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

Publisher::Publisher() {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
}
Publisher::~Publisher() {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key));
}

std::string Publisher::publicKey() const {
    unsigned char raw[32];
    // The length goes in as the room available and comes back as the bytes written, 32 for an
    // Ed25519 key.
    size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key), raw, &length);
    return std::string(reinterpret_cast<char*>(raw), length);
}

// Text form of the key for an environment variable, which can't carry raw bytes that may include
// zero.
std::string Publisher::publicKeyBase64() const {
    return QByteArray::fromStdString(publicKey()).toBase64().toStdString();
}

std::string Publisher::sign(const std::string& file) const {
    std::string message = read(file);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 hashes the message itself, so the digest argument stays null and the whole message
    // is signed in one call.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key));
    unsigned char signature[64];
    size_t length = sizeof signature;
    EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(context);
    return QByteArray(reinterpret_cast<char*>(signature), int(length)).toBase64().toStdString();
}

Server::Server(const std::string& root) {
    // The keys member is constructed before this body runs, so its folder already exists; it is
    // removed only after the destructor has waited for the child.
    std::string key = keys.path + "/key.pem";
    certificate = keys.path + "/cert.pem";
    // The address is given as an alternative name of type IP because clients match a numeric host
    // against that. The key is left unencrypted so that the server can start without a passphrase.
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + key +
        "' -out '" + certificate +
        "' -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
    int toChild[2], fromChild[2];
    // Close-on-exec keeps these ends out of programs started later. The copies dup2 makes in the
    // child lose the flag and survive exec. Were the write end of its input left open elsewhere,
    // closing ours would not end that input.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        std::string script = std::string(OSTRILAN_UPDATE_FIXTURES) + "/https_server.py";
        ::execlp("python3", "python3", script.c_str(), root.c_str(), certificate.c_str(), key.c_str(),
                 nullptr);
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input = toChild[1];
    std::string line;
    char c;
    // Waits for the line with the port number, so the server is ready to be addressed when the
    // constructor returns. If python3 can't be started, the pipe ends, the line stays empty, atoi
    // gives 0 and the constructor throws.
    while (::read(fromChild[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(fromChild[0]);
    port = std::atoi(line.c_str());
    if (port <= 0) throw std::runtime_error("the test server didn't start");
}

Server::~Server() {
    // The end of its input is the child's only signal to stop, so it must come before the wait,
    // which would otherwise block.
    if (input >= 0) ::close(input);
    if (pid > 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

// The path must begin with a slash, as in "/update.json".
std::string Server::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port) + path;
}

std::string makeCopy(const std::string& folder, const std::string& version, const std::string& bundleID,
                     ostrilan::platform::InstallTree::Kind kind) {
    std::string tree = folder + "/ostrilan";
    fs::create_directories(tree + "/bin");
    fs::create_directories(tree + "/share/ostrilan");
    // The folders are made first because write doesn't create them.
    write(tree + "/" + ostrilan::platform::InstallTree::manifestPath,
          ostrilan::platform::InstallTree::encode({version, bundleID, "", kind}));
    // The program is a script that prints its version, so a test can tell from its text which copy
    // is in place.
    write(tree + "/bin/ostrilan-cli", "#!/bin/sh\necho " + version + "\n");
    ::chmod((tree + "/bin/ostrilan-cli").c_str(), 0755);
    return tree;
}

void writeZip(const std::string& path, const std::vector<Entry>& list) {
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_filename(writer, path.c_str());
    for (const auto& item : list) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        // A fixed time keeps the clock from changing the archive's bytes.
        archive_entry_set_mtime(entry, 1'700'000'000, 0);
        switch (item.type) {
        case Entry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0755);
            // The size has to be known before the header is written. Paths are stored as given,
            // which lets tests make entries such as "../../escaped".
            archive_entry_set_size(entry, la_int64_t(item.content.size()));
            break;
        case Entry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case Entry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, item.content.c_str());
            break;
        }
        archive_write_header(writer, entry);
        if (item.type == Entry::Type::file)
            archive_write_data(writer, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, without which the archive is incomplete.
    archive_write_close(writer);
    archive_write_free(writer);
}

void zipFolder(const std::string& archive, const std::string& folder) {
    // The folder must be given without a trailing slash, or its filename would be empty.
    fs::path top(folder);
    std::vector<Entry> list;
    list.push_back({top.filename().string(), Entry::Type::folder, {}});
    std::vector<fs::path> paths;
    for (const auto& item : fs::recursive_directory_iterator(top))
        paths.push_back(item.path());
    // Sorting gives a steady order and puts a folder before what it holds.
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
        // Below /tmp/x/ostrilan a program becomes "ostrilan/bin/ostrilan-cli", so the app folder
        // is at the archive's top.
        std::string name = fs::relative(p, top.parent_path()).string();
        if (fs::is_directory(fs::symlink_status(p)))
            list.push_back({name, Entry::Type::folder, {}});
        else
            list.push_back({name, Entry::Type::file, read(p.string())});
    }
    writeZip(archive, list);
}

std::string sha256(const std::string& file) {
    std::string data = read(file);
    unsigned char digest[32];
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned i = 0; i < length; ++i) {
        // Two lowercase digits a byte, so 10 gives "0a" and the whole digest has 64 characters.
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// A file that can't be opened reads as an empty string; nothing is thrown.
std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::string& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

// Returns one text row per entry rather than a single hash. Rows hold full paths, so only digests
// of the same folder can be compared, and file times are left out. lstat describes a link itself
// instead of what it points to.
std::string treeDigest(const std::string& folder) {
    std::vector<std::string> rows;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(item.path().c_str(), &st);
        std::string row = item.path().string() + " " + std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) row += " " + sha256(item.path().string());
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    std::string all;
    for (const auto& r : rows)
        all += r + "\n";
    return all;
}

// Looks one level deep and includes names that begin with a dot, such as a kept previous copy.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace updatetest
