/*
 * Measures and draws single lines of text through one cache shared by the whole process and keyed
 * by font and text. `width` and `draw` both go through `shaped`, which moves a known entry to the
 * front of a recency list or builds a new one, dropping the least recently used when the cache is
 * full.
 */
#include "ui/components/ShapedText.h"

#include <list>
#include <unordered_map>

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QStaticText>

namespace ostrilan::ui::ShapedText {

namespace {

constexpr size_t keptTexts = 4096;

struct Key {
    QFont font;
    QString text;
    bool operator==(const Key& other) const { return text == other.text && font == other.font; }
};

struct KeyHash {
    size_t operator()(const Key& key) const { return qHash(key.text, qHash(key.font)); }
};

struct Shaped {
    QStaticText text;
    double width = 0;
    double ascent = 0;
};

// The kept texts, newest at the front of the order.
struct Kept {
    std::list<Key> order;
    // Each entry keeps its key's place in `order`. List iterators survive splicing and the removal
    // of other elements, so a hit moves to the front without a search.
    std::unordered_map<Key, std::pair<Shaped, std::list<Key>::iterator>, KeyHash> byKey;
};

Kept& kept() {
    // Never destroyed: the shaped texts must not outlive the application object, which goes first.
    static auto* texts = new Kept;
    return *texts;
}

// The reference points into the map and holds until a later call evicts the entry, so use it at
// once and don't store it.
const Shaped& shaped(const QFont& font, const QString& text) {
    Kept& k = kept();
    Key key{font, text};
    if (auto found = k.byKey.find(key); found != k.byKey.end()) {
        k.order.splice(k.order.begin(), k.order, found->second.second);
        return found->second.first;
    }
    if (k.byKey.size() >= keptTexts) {
        // The map goes first because it needs the key that `pop_back` destroys.
        k.byKey.erase(k.order.back());
        k.order.pop_back();
    }
    Shaped made;
    made.text = QStaticText(text);
    made.text.setTextFormat(Qt::PlainText);
    made.text.setPerformanceHint(QStaticText::AggressiveCaching);
    made.text.prepare(QTransform(), font);
    const QFontMetricsF metrics(font);
    made.width = metrics.horizontalAdvance(text);
    made.ascent = metrics.ascent();
    // Copied into the list before the key is moved into the map; afterwards it would be empty.
    k.order.push_front(key);
    return k.byKey.emplace(std::move(key), std::pair{std::move(made), k.order.begin()}).first->second.first;
}

} // namespace

double width(const QFont& font, const QString& text) {
    return shaped(font, text).width;
}

void draw(QPainter& painter, const QPointF& baseline, const QFont& font, const QString& text) {
    const Shaped& s = shaped(font, text);
    // Must be the font the text was prepared with, or QStaticText lays it out again.
    painter.setFont(font);
    // Static text is placed by its top left corner: a baseline at 40 with an ascent of 11.5 puts
    // the top at 28.5.
    painter.drawStaticText(QPointF(baseline.x(), baseline.y() - s.ascent), s.text);
}

} // namespace ostrilan::ui::ShapedText
