/*
 * Queues the action on a zero timer and drops requests until it starts; one made inside the action
 * queues another run, and destroying `owner_` cancels it.
 */
#include "ui/components/Coalesced.h"

#include <QTimer>

namespace ostrilan::ui {

void Coalesced::request() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, owner_, [this] {
        pending_ = false;
        action_();
    });
}

} // namespace ostrilan::ui
