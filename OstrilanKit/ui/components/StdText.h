#pragma once
// The kit's UTF-8 texts as Qt's, for the screens that show them.
#include <string>

#include <QString>

namespace ostrilan::ui {

inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace ostrilan::ui
