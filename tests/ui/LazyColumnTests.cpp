// The lazy column: which rows are widgets in the turn that shows a place in the list and after it,
// and Tab going on to a row that was not made yet.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "ui/components/Buttons.h"
#include "ui/components/FocusChain.h"
#include "ui/components/LazyColumn.h"

using namespace ostrilan::ui;
using ostrilan::testing::settle;

namespace {

constexpr int rowHeight = 40;

// Tab as the main window moves it.
using uitest::Window;

// A row `rowHeight` high holding a button named after its index.
class Row : public QWidget {
  public:
    explicit Row(size_t index) {
        auto* line = new QVBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new HButton(QString::fromStdString("row " + std::to_string(index)),
                                    HButton::Kind::secondary, true));
    }
    QSize sizeHint() const override { return QSize(100, rowHeight); }
};

// A row of the height given.
class SizedRow : public QWidget {
  public:
    explicit SizedRow(int height) : height_(height) {}
    QSize sizeHint() const override { return QSize(100, height_); }

  private:
    int height_;
};

// A shown window and a column of `count` rows in it; the column is added to the window already
// shown, as a screen adds its list when its data lands.
struct StagedLazyColumn {
    Window window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    LazyColumn* column = new LazyColumn;
    std::vector<int> made; // how often each row was made

    // `onScreen` false: shown, but never on screen, so that nothing in it is ever painted.
    explicit StagedLazyColumn(size_t count, bool onScreen = true) : made(count, 0) {
        layout->setContentsMargins(0, 0, 0, 0);
        if (!onScreen) window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(300, 200);
        window.show();
        settle();
        layout->addWidget(column);
        LazyColumn::Rows rows;
        rows.count = [count] { return count; };
        rows.key = [](size_t i) { return "row " + std::to_string(i); };
        rows.make = [this](size_t i) {
            ++made[i];
            return new Row(i);
        };
        rows.estimate = [](size_t, int) { return rowHeight; };
        column->setRows(std::move(rows));
    }

    std::vector<size_t> expected(int from, int to) const {
        std::vector<int> tops(made.size() + 1);
        for (size_t i = 0; i < made.size(); ++i)
            tops[i + 1] = tops[i] + rowHeight;
        auto [first, last] = LazyColumn::range(tops, from, to);
        std::vector<size_t> out;
        for (size_t i = first; i < last; ++i)
            out.push_back(i);
        return out;
    }
    int top() const { return column->verticalScrollBar()->value(); }
    int view() const { return column->viewport()->height(); }
    HButton* buttonOf(size_t index) const {
        QWidget* row = column->rowWidget(index);
        return row ? row->findChild<HButton*>() : nullptr;
    }
};

} // namespace

// The turn that shows a place in the list makes the rows in view; the next makes those a view's
// height above and below; none is made twice, and none further away is a widget.
TEST(LazyColumn, MakesTheRowsInViewFirstAndThoseAroundThemOnTheNextTurn) {
    struct Case {
        const char* name;
        size_t count;
        std::optional<size_t> scrollTo; // none: the list just shown, at its top
    };
    for (const Case& c :
         {Case{"shown at the top", 100, std::nullopt}, Case{"a jump into the middle", 100, 50},
          Case{"a jump past the end", 100, 97}, Case{"fewer rows than a view", 3, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        StagedLazyColumn s(c.count);
        EXPECT_TRUE(s.column->built().empty()); // it is shown, at its size, on the next turn
        QCoreApplication::processEvents();
        ASSERT_TRUE(s.column->isVisible());
        ASSERT_EQ(s.view(), 200);
        if (c.scrollTo) {
            settle();
            std::fill(s.made.begin(), s.made.end(), 0);
            std::vector<size_t> before = s.column->built();
            s.column->scrollToRow(*c.scrollTo);
            // In the same turn: the rows in view, and of those made before the ones still near it.
            std::vector<size_t> now = s.expected(s.top(), s.top() + s.view());
            for (size_t index : s.expected(s.top() - s.view(), s.top() + 2 * s.view()))
                if (std::count(before.begin(), before.end(), index) &&
                    !std::count(now.begin(), now.end(), index))
                    now.push_back(index);
            std::sort(now.begin(), now.end());
            EXPECT_EQ(s.column->built(), now);
        } else {
            EXPECT_EQ(s.column->built(), s.expected(s.top(), s.top() + s.view()));
        }
        settle();
        EXPECT_EQ(s.column->built(), s.expected(s.top() - s.view(), s.top() + 2 * s.view()));
        for (size_t i = 0; i < c.count; ++i)
            EXPECT_LE(s.made[i], 1) << "row " << i;
        for (size_t index : s.column->built())
            EXPECT_EQ(s.column->rowTop(index), int(index) * rowHeight);
    }
}

// The rows around the view are made in a turn of their own: not in the turn that painted the rows in
// view (a repaint in the same turn as the column's first, such as a pressed button's), and not
// before those rows were painted at all; a column never painted makes them all the same.
TEST(LazyColumn, MakesTheRowsAroundTheViewInATurnThatPaintsNone) {
    for (const bool painted : {true, false}) {
        SCOPED_TRACE(painted ? "its rows painted" : "never painted");
        StagedLazyColumn s(100, painted);
        QCoreApplication::processEvents();
        const std::vector<size_t> inView = s.expected(s.top(), s.top() + s.view());
        ASSERT_EQ(s.column->built(), inView);
        if (painted) {
            for (size_t index : inView)
                s.column->rowWidget(index)->repaint();
            QCoreApplication::processEvents();
            EXPECT_EQ(s.column->built(), inView);
        }
        settle();
        EXPECT_EQ(s.column->built(), s.expected(s.top() - s.view(), s.top() + 2 * s.view()));
    }
}

// Tab from the last row in view goes to the next row's button though that row was not made yet,
// and the view follows it; Shift+Tab comes back. The row holding the focus stays a widget.
TEST(LazyColumn, TabGoesOnToARowNotMadeYet) {
    StagedLazyColumn s(100);
    ASSERT_TRUE(uitest::activate(s.window));
    settle();
    s.column->scrollToRow(40);
    const size_t lastInView = size_t(s.top() + s.view() - 1) / rowHeight;
    ASSERT_EQ(s.column->rowWidget(lastInView + 1), nullptr); // not made in this turn
    HButton* last = s.buttonOf(lastInView);
    ASSERT_NE(last, nullptr);
    last->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(last->hasFocus());

    uitest::pressKey(s.window, Qt::Key_Tab);
    HButton* next = s.buttonOf(lastInView + 1);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_GE(s.top() + s.view(), s.column->rowTop(lastInView + 2)); // scrolled into view
    settle();
    EXPECT_TRUE(next->hasFocus());

    uitest::pressKey(s.window, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(s.buttonOf(lastInView)->hasFocus());

    // Far away, the focused row is still a widget.
    s.buttonOf(lastInView)->setFocus(Qt::TabFocusReason);
    s.column->scrollToRow(90);
    settle();
    EXPECT_NE(s.column->rowWidget(lastInView), nullptr);
    EXPECT_NE(s.buttonOf(90), nullptr);
}

// However long a row takes to make, a turn makes the rows around the view only for a share of a
// frame (and at least one): here each row takes 3 ms, so no turn makes more than two of them. They
// come nearest first, those below the view before those above it, and all of them in the end.
TEST(LazyColumn, MakesTheRowsAroundTheViewAShareOfAFramePerTurnNearestFirst) {
    constexpr int perRow = 3;
    StagedLazyColumn s(100);
    settle();
    uint64_t turn = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] { ++turn; });
    turns.start();
    std::vector<std::pair<uint64_t, size_t>> made; // the turn, the row
    LazyColumn::Rows rows;
    rows.count = [] { return size_t(100); };
    rows.key = [](size_t i) { return "slow " + std::to_string(i); };
    rows.make = [&](size_t i) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(perRow);
        while (std::chrono::steady_clock::now() < until) {
        }
        made.emplace_back(turn, i);
        return new SizedRow(rowHeight);
    };
    rows.estimate = [](size_t, int) { return rowHeight; };
    s.column->setRows(std::move(rows));
    s.column->scrollToRow(50);
    const std::vector<size_t> inView = s.expected(s.top(), s.top() + s.view());
    ASSERT_EQ(s.column->built(), inView);
    made.clear();
    const std::vector<size_t> around = s.expected(s.top() - s.view(), s.top() + 2 * s.view());
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return s.column->built() == around; }));
    std::vector<size_t> order, wanted;
    std::map<uint64_t, int> perTurn;
    for (const auto& [when, row] : made) {
        order.push_back(row);
        ++perTurn[when];
    }
    for (size_t i = inView.back() + 1; i <= around.back(); ++i)
        wanted.push_back(i);
    for (size_t i = inView.front(); i-- > around.front();)
        wanted.push_back(i);
    EXPECT_EQ(order, wanted);
    for (const auto& [when, count] : perTurn)
        EXPECT_LE(count, LazyColumn::aroundMilliseconds / perRow + 1) << "turn " << when;
}

// A list whose rows can be found by their keys reloads without asking for every row's key: after a
// row comes in at the top of 100,000, the widgets made before are kept at their new places (none made
// again), and a row measured at another height than its estimate keeps that height under its key
// while it is not a widget.
TEST(LazyColumn, AReloadFindsTheKeysItMetWithoutAskingEveryRow) {
    constexpr size_t count = 100'000;
    constexpr int tall = 3 * rowHeight; // the height of row "k2", estimated at rowHeight
    Window window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(300, 200);
    window.show();
    settle();
    auto* column = new LazyColumn;
    layout->addWidget(column);
    size_t added = 0; // rows come in at the top
    size_t keyAsks = 0;
    std::map<long, int> made; // by key
    auto idOf = [&](size_t index) { return long(index) - long(added); };
    LazyColumn::Rows rows;
    rows.count = [&] { return count + added; };
    rows.key = [&](size_t i) {
        ++keyAsks;
        return "k" + std::to_string(idOf(i));
    };
    rows.find = [&](const std::string& key) -> std::optional<size_t> {
        const long id = std::stol(key.substr(1));
        if (id + long(added) < 0 || size_t(id + long(added)) >= count + added) return std::nullopt;
        return size_t(id + long(added));
    };
    rows.make = [&](size_t i) {
        ++made[idOf(i)];
        return new SizedRow(idOf(i) == 2 ? tall : rowHeight);
    };
    rows.estimate = [](size_t, int) { return rowHeight; };
    column->setRows(std::move(rows));
    settle();
    ASSERT_EQ(column->rowHeight(2), tall);
    const std::vector<size_t> before = column->built();
    ASSERT_FALSE(before.empty());

    keyAsks = 0;
    added = 1;
    column->reload(true);
    settle();
    EXPECT_LT(keyAsks, 1000u); // the rows met, not the 100,000
    for (size_t index : before)
        EXPECT_EQ(made[idOf(index + 1)], 1) << "row k" << idOf(index + 1);
    EXPECT_EQ(column->rowHeight(3), tall); // "k2", one further down

    // Scrolled far away, "k2" is no widget, and keeps its height.
    column->scrollToRow(count / 2);
    settle();
    ASSERT_EQ(column->rowWidget(3), nullptr);
    EXPECT_EQ(column->rowHeight(3), tall);
    keyAsks = 0;
    added = 2;
    column->reload(true);
    settle();
    EXPECT_LT(keyAsks, 1000u);
    EXPECT_EQ(column->rowHeight(4), tall);
    EXPECT_EQ(column->rowTop(5), 4 * rowHeight + tall);
}
