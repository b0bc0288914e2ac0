#pragma once
// The desktop program's tests that reach servers: a private network namespace, and host names that
// lead to stand-in servers on its loopback with a certificate made for them.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include "platform/Shell.h"

namespace ostrilan::testing {

// A network namespace of this test process alone, its loopback up; false where it can't be made.
inline bool privateNetwork() {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return false;
    return Shell::run("ip", {"link", "set", "lo", "up"}, 30).status == 0;
}

inline std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// In a mount namespace of this test process alone: the provider's host name reaches the loopback,
// and the only authority trusted is a certificate made here for that host. The real files are
// never touched and come back when the test ends.
class StandInHost {
  public:
    explicit StandInHost(const std::string& folder, const std::string& host) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        namespace fs = std::filesystem;
        const std::string trust = folder + "/certs";
        fs::create_directories(trust);
        const auto made = Shell::run("openssl",
                                     {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                      folder + "/key.pem", "-out", trust + "/ca-certificates.crt", "-days",
                                      "2", "-subj", "/CN=" + host, "-addext", "subjectAltName=DNS:" + host},
                                     120);
        if (made.status != 0) return;
        const auto hash =
            Shell::run("openssl", {"x509", "-hash", "-noout", "-in", trust + "/ca-certificates.crt"}, 60);
        if (hash.status != 0) return;
        std::string name = hash.stdoutText.substr(0, hash.stdoutText.find('\n'));
        fs::copy_file(trust + "/ca-certificates.crt", trust + "/" + name + ".0");
        std::ofstream(folder + "/hosts") << fileText("/etc/hosts") << "\n127.0.0.1 " << host << "\n";
        for (const auto& [from, onto] : {std::pair<std::string, std::string>{trust, "/etc/ssl/certs"},
                                         {folder + "/hosts", "/etc/hosts"}}) {
            if (::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
            mounted_.push_back(onto);
        }
        QFile certificate(QString::fromStdString(trust + "/ca-certificates.crt")),
            key(QString::fromStdString(folder + "/key.pem"));
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) return;
        certificate_ = QSslCertificate(certificate.readAll());
        key_ = QSslKey(key.readAll(), QSsl::Rsa);
        ready_ = !certificate_.isNull() && !key_.isNull();
    }
    ~StandInHost() {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
    }
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;

    bool ready() const { return ready_; }
    const QSslCertificate& certificate() const { return certificate_; }
    const QSslKey& key() const { return key_; }

  private:
    std::vector<std::string> mounted_;
    QSslCertificate certificate_;
    QSslKey key_;
    bool ready_ = false;
};

} // namespace ostrilan::testing
