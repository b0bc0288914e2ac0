/*
 * Converts UTF-8 text to Qt menu text and back; the second function undoes the first.
 */
#include "ui/components/MenuText.h"

namespace ostrilan::ui {

QString menuText(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString shownMenuText(const QString& actionText) {
    QString shown;
    shown.reserve(actionText.size());
    for (qsizetype i = 0; i < actionText.size(); ++i) {
        // The increment skips the mark, so the next character is copied unexamined: "&&&File"
        // gives "&File".
        if (actionText[i] == QLatin1Char('&') && ++i == actionText.size()) break; // a mark at the end
        shown += actionText[i];
    }
    return shown;
}

} // namespace ostrilan::ui
