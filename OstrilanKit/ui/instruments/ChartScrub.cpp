/*
 * Holds a hover position that signals only real changes, and shares it down a widget tree through
 * a dynamic property, found by walking up the parents.
 */
#include "ui/instruments/ChartScrub.h"

#include <QVariant>
#include <QWidget>

namespace ostrilan::ui {

namespace {
constexpr const char* scrubProperty = "ostrilanChartScrub";
}

void ChartScrub::setSamplesAgo(std::optional<int> value) {
    if (value == samplesAgo_) return;
    samplesAgo_ = value;
    emit changed();
}

void ChartScrub::setSource(std::optional<std::string> value) {
    if (value == source_) return;
    source_ = std::move(value);
    emit changed();
}

void ChartScrub::clear(const std::string& title) {
    if (source_ != title) return;
    // Two changes may mean two signals; at the first, listeners still see the source but no
    // position.
    setSamplesAgo(std::nullopt);
    setSource(std::nullopt);
}

void ChartScrub::place(QWidget* content, ChartScrub* scrub) {
    // An invalid variant removes the property, so lookups go on to the ancestors.
    content->setProperty(scrubProperty,
                         scrub ? QVariant::fromValue(static_cast<QObject*>(scrub)) : QVariant());
}

ChartScrub* ChartScrub::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(scrubProperty);
        if (v.isValid()) return qobject_cast<ChartScrub*>(v.value<QObject*>());
    }
    return nullptr;
}

} // namespace ostrilan::ui
