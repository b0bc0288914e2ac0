#pragma once
// The text of a menu item as given: Qt reads one "&" as the mark of the letter after it (its
// mnemonic) and drops it, so every "&" of the text is doubled to stand for itself.
#include <string>

#include <QString>

namespace ostrilan::ui {

QString menuText(const std::string& text);
// The text a menu item shows for its action's `text()`: each "&&" one "&", a lone "&" dropped.
QString shownMenuText(const QString& actionText);

} // namespace ostrilan::ui
