#pragma once
// A refresh asked for many times in one turn of the event loop runs once, on the next turn: a
// widget is then never rebuilt inside the click of one of its own children, and a burst of model
// signals costs one rebuild.
#include <functional>

#include <QObject>

namespace ostrilan::ui {

class Coalesced {
  public:
    Coalesced(QObject* owner, std::function<void()> action) : owner_(owner), action_(std::move(action)) {}
    void request();

  private:
    QObject* owner_;
    std::function<void()> action_;
    bool pending_ = false;
};

} // namespace ostrilan::ui
