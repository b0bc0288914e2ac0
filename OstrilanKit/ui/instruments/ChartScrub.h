#pragma once
// The hover position shared by every strip chart of one window: how many samples before the
// newest one the pointer stands, and over which chart. The window creates one and places it on
// its content; a chart finds it on itself or an ancestor, else uses one of its own.
#include <optional>
#include <string>

#include <QObject>

class QWidget;

namespace ostrilan::ui {

class ChartScrub : public QObject {
    Q_OBJECT
  public:
    explicit ChartScrub(QObject* parent = nullptr) : QObject(parent) {}

    std::optional<int> samplesAgo() const { return samplesAgo_; }
    const std::optional<std::string>& source() const { return source_; }
    // Each notifies only when the value changes.
    void setSamplesAgo(std::optional<int> value);
    void setSource(std::optional<std::string> value);
    // Clears both, but only while `title` is the source: a chart the pointer left never wipes a
    // position another chart has set since.
    void clear(const std::string& title);

    // Makes `scrub` the shared one for `content` and everything inside it (nullptr removes it);
    // the scrub must outlive them, so the content is best its parent.
    static void place(QWidget* content, ChartScrub* scrub);
    // The scrub placed on `widget` or its nearest ancestor that has one.
    static ChartScrub* of(const QWidget* widget);

  signals:
    void changed();

  private:
    std::optional<int> samplesAgo_;
    std::optional<std::string> source_;
};

} // namespace ostrilan::ui
