/*
 * Offers places to look when there is nothing to review. The constructor turns a fixed table of
 * suggestions into rows and hands them to a ListCard. A click on a row's button passes its section
 * to open, which changes the model's section.
 */
#include "ui/screens/review/EmptyNext.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/components/Buttons.h"
#include "ui/screens/review/ListCard.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

EmptyNext::EmptyNext(AppModel& model, QWidget* parent) : ThemedWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new ListCard("Find something to remove");
    // The rows are made without a parent, and the card takes them in setRows.
    std::vector<QWidget*> rows;
    for (const auto& s : suggestions())
        rows.push_back(row(s.title, s.detail, s.section));
    list->setRows(rows);
    layout->addWidget(list);
}

// The table is built on the first call and lives as long as the program, so the returned reference
// stays valid. Its order is the order of the rows.
const std::array<EmptyNext::Suggestion, 4>& EmptyNext::suggestions() {
    static const std::array<Suggestion, 4> table = {{
        {"Home", "The few things most worth doing right now.", AppSection::overview},
        {"System Data", "Caches, logs and leftovers, grouped by how safe they are to remove.",
         AppSection::systemData},
        {"Duplicates", "Identical files, with one copy kept.", AppSection::duplicates},
        {"Apps", "Apps you don't use, and what they leave behind.", AppSection::apps},
    }};
    return table;
}

QWidget* EmptyNext::row(const std::string& title, const std::string& detail, AppSection section) {
    auto* row = new QWidget;
    // ListCard marks the row as a list item, which is read by its accessible name, so title and
    // detail are joined into one phrase here.
    row->setAccessibleName(QString::fromStdString(title + ", " + detail));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(16, 12, 16, 12);
    h->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ThemedLabel(QString::fromStdString(title), &ThemeColors::ink,
                                     UiFont::font(13.5, QFont::DemiBold)));
    texts->addWidget(
        new ThemedLabel(QString::fromStdString(detail), &ThemeColors::inkDull, UiFont::font(12)));
    h->addLayout(texts);
    h->addStretch(1);
    h->addSpacing(12);
    auto* button = new HButton(QString::fromStdString("Open " + title), HButton::Kind::secondary, true);
    // The section is captured by value because the parameter is gone by the time of a click. With
    // this as the context, the connection ends with the widget whose model it uses.
    connect(button, &QAbstractButton::clicked, this, [this, section] { open(model_, section); });
    h->addWidget(button);
    return row;
}

// Static and given its model, so it can be called without building the widget.
void EmptyNext::open(AppModel& model, AppSection section) {
    if (model.section() != section) model.setSection(section);
}

} // namespace ostrilan::ui
