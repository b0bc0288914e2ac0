#pragma once
// Helpers that several screens' tests share: showing and laying out a widget at a size, the two
// appearances and their names, a window that moves Tab as the main window does, and sizes in bytes.
#include <cstdint>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QSize>
#include <QWidget>

#include "../app/AppTestSupport.h"
#include "ui/components/FocusChain.h"
#include "ui/theme/Color.h"

namespace uitest {

constexpr int64_t MB = 1'000'000;
constexpr int64_t GB = 1'000'000'000;
constexpr int64_t MiB = 1'048'576;
constexpr int64_t GiB = 1'073'741'824;

constexpr ostrilan::ui::Appearance appearances[] = {ostrilan::ui::Appearance::dark,
                                                    ostrilan::ui::Appearance::light};

inline std::string named(ostrilan::ui::Appearance a) {
    return a == ostrilan::ui::Appearance::dark ? "dark" : "light";
}

// Shows `widget` at `size` and lets the events it posted run.
inline void showAt(QWidget& widget, QSize size) {
    widget.resize(size);
    widget.show();
    ostrilan::testing::settle();
}

// `widget` at `size`, its layouts and its children's activated.
inline void layOut(QWidget& widget, QSize size) {
    widget.resize(size);
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (widget.layout()) widget.layout()->activate();
        for (QWidget* child : widget.findChildren<QWidget*>())
            if (child->layout()) child->layout()->activate();
    }
}

// Tab as the main window moves it.
class Window : public QWidget {
  protected:
    bool focusNextPrevChild(bool next) override { return ostrilan::ui::FocusChain::move(this, next); }
};

} // namespace uitest
