// The analysis windows' lists on the paging engine over rows held in memory: their cells, the
// order kept, paging both ways, the highlight kept through a refresh, and no record buffer
// touched.
#include <gtest/gtest.h>

#include "browse/lists/analysislists.h"
#include "browse/memory_list_harness.h"
#include "support/fixture.h"

using namespace tarvel;

namespace {

using Harness = test::MemoryListHarness;

// Numbers rise from 1000 while both shares fall: row 0 has 0.25 and 0.125, row 1 has 0.125 and
// 0.0625.
std::vector<AncestorRow> ancestors(int n) {
    std::vector<AncestorRow> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(
            {1000 + i, "Пёс " + std::to_string(i), "III,IV–IV", 0.25 / (i + 1), 0.125 / (i + 1)});
    return rows;
}

TEST(AnalysisLists, AncestorCellsInTheOrderGiven) {
    Harness h;
    // A marker in the session's dog record; it must still be there after the list has synced its
    // own row.
    h.session.dog.setName("НЕ ТРОГАТЬ");
    AncestorList list(h.session);
    std::vector<AncestorRow> rows = ancestors(3);
    rows[1].generations = "V(12),VI–V"; // a counted generation
    rows[2].id = -7;
    list.setRows(rows);
    h.start(list.view(), list.decl());
    ASSERT_EQ(h.engine->rowCount(), 3);
    const Row& first = h.engine->rows()[0];
    // The number is padded to five places, and shares are shown as percentages with three decimals
    // and a comma: 0.25 becomes "25,000 %".
    EXPECT_EQ(first.cells,
              (std::vector<std::string>{" 1000", "Пёс 0", "III,IV–IV", "25,000 %", "12,500 %"}));
    EXPECT_EQ(h.column(2), (std::vector<std::string>{"III,IV–IV", "V(12),VI–V", "III,IV–IV"}));
    EXPECT_EQ(h.column(0), (std::vector<std::string>{" 1000", " 1001", "   -7"}));
    // The binding gives the plain number, not the padded text of the cell.
    EXPECT_EQ(h.engine->binding().number(first, "l_id"), 1000);
    // Sync record puts the list's own values back and leaves the DOGS buffer as it was.
    h.control.highlight = 2;
    // The highlight was set directly on the control, so the engine has to be told before it syncs.
    h.engine->newSelection();
    h.engine->syncRecord();
    EXPECT_EQ(h.session.dog.name(), "НЕ ТРОГАТЬ");
    EXPECT_TRUE(h.presenter.boxes.empty());
}

TEST(AnalysisLists, PagesBothWaysThroughMoreRowsThanFit) {
    Harness h;
    // Ten of the 35 rows fit, so the last page starts at row 25.
    h.control.visible = 10;
    AncestorList list(h.session);
    list.setRows(ancestors(35));
    h.start(list.view(), list.decl());
    auto names = [&] { return h.column(1); };
    ASSERT_EQ(names().front(), "Пёс 0");
    EXPECT_EQ(names().back(), "Пёс 9");
    EXPECT_TRUE(h.control.scrollBar);
    h.scroll(ScrollRequest::PageDown);
    EXPECT_EQ(names().front(), "Пёс 10");
    h.scroll(ScrollRequest::Bottom);
    EXPECT_EQ(names().back(), "Пёс 34");
    EXPECT_EQ(names().front(), "Пёс 25");
    // Line and page steps are mixed on the way up from the bottom; whatever row comes first, the
    // page must stay full.
    h.scroll(ScrollRequest::LineUp);
    h.scroll(ScrollRequest::LineUp);
    h.scroll(ScrollRequest::PageUp);
    EXPECT_EQ(int(names().size()), 10);
    h.scroll(ScrollRequest::Top);
    EXPECT_EQ(names().front(), "Пёс 0");
    // A forced refresh keeps the highlighted row.
    h.scroll(ScrollRequest::PageDown);
    // The highlight counts from 1, so on the page of rows 10 to 19 this is "Пёс 13", at index 3.
    h.control.highlight = 4;
    h.engine->newSelection();
    const std::string highlighted = names()[3];
    h.engine->setForcedRefresh();
    h.engine->refreshWindow();
    h.control.drain(*h.engine);
    // Without a highlight the index below would wrap round to a huge size_t.
    ASSERT_GE(h.control.highlight, 1);
    // Compared by name, because the row may stand at another place on the page after the refresh.
    EXPECT_EQ(names()[size_t(h.control.highlight - 1)], highlighted);
}

TEST(AnalysisLists, YearsAndAnEmptyList) {
    Harness h;
    YearList years(h.session);
    // Year 0 stands for dogs without a date. Shares here have two decimals, so 0.0406 becomes
    // "4,06 %".
    years.setRows({{0, 3, 0.0, 0.0, 0}, {1994, 12, 0.0406, 0.25, 2}});
    h.start(years.view(), years.decl());
    ASSERT_EQ(h.engine->rowCount(), 2);
    EXPECT_EQ(h.engine->rows()[0].cells[0], "без даты");
    EXPECT_EQ(h.engine->rows()[1].cells,
              (std::vector<std::string>{"1994", "12", "4,06 %", "25,00 %", "2"}));

    // No setRows call: a list that was never filled must start empty, and scrolling down in it
    // must neither add rows nor raise a message box.
    AncestorList none(h.session);
    h.start(none.view(), none.decl());
    EXPECT_EQ(h.engine->rowCount(), 0);
    for (auto r : {ScrollRequest::LineDown, ScrollRequest::PageDown, ScrollRequest::Bottom})
        h.scroll(r);
    EXPECT_EQ(h.engine->rowCount(), 0);
    EXPECT_TRUE(h.presenter.boxes.empty());
}

} // namespace
