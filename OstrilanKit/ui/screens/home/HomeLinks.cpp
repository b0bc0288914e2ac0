/*
 * Builds a left-aligned row of buttons from a fixed table of titles and sections; a click passes
 * the button's section to selectSection, so another link takes only a table entry and a larger
 * array size.
 */
#include "ui/screens/home/HomeLinks.h"

#include <QHBoxLayout>

#include "ui/components/Buttons.h"
#include "ui/screens/home/OverviewView.h"

namespace ostrilan::ui {

const std::array<HomeLink, 4>& homeLinks() {
    static const std::array<HomeLink, 4> links{{{"Browse the disk", AppSection::storage},
                                                {"System Data", AppSection::systemData},
                                                {"Live telemetry", AppSection::telemetry},
                                                {"Local AI", AppSection::localAI}}};
    return links;
}

HomeLinks::HomeLinks(AppModel& model, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const auto& link : homeLinks()) {
        auto* button = new HButton(QString::fromUtf8(link.title), HButton::Kind::ghost, true, this);
        // The section is copied into the closure, while the model is held by reference and so must
        // outlive the buttons.
        connect(button, &QAbstractButton::clicked, this,
                [&model, section = link.section] { selectSection(model, section); });
        layout->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.push_back(button);
    }
    layout->addStretch(1);
}

} // namespace ostrilan::ui
