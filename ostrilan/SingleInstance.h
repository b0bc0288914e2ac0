#pragma once
// One desktop program per user: the first start listens on a local socket in the user's runtime
// folder; a later start hands its arguments to the first over that socket and ends. A socket left
// by a program that died is taken over.
#include <functional>
#include <string>
#include <vector>

#include <QObject>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    using Arguments = std::vector<std::string>;

    // `$XDG_RUNTIME_DIR/org.ostrilan.Ostrilan` (or a per-user name in the temporary folder).
    static std::string socketPath();

    // True when another program answered and took `arguments`; false when this one is the first.
    static bool handOver(const Arguments& arguments);

    // Listens; `received` runs on the main thread with each later start's arguments, never once
    // this object has begun to go.
    bool listen(std::function<void(const Arguments&)> received);
    ~SingleInstance() override;

  private:
    QLocalServer* server_ = nullptr;
    std::function<void(const Arguments&)> received_;
};
