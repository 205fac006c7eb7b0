// The progeny window's lists: a table of computed texts on the paging engine. The cells in
// order (the number shown or kept hidden, a character Windows-1251 lacks as "?"), paging down
// through more rows than fit, and the table's row each page row names (what the window's
// detail follows), also after the rows are replaced.
#include <gtest/gtest.h>

#include "browse/lists/texttable.h"
#include "browse/memory_list_harness.h"

using namespace tarvel;

namespace {

using Harness = test::MemoryListHarness;

std::vector<TextRow> rows(int n, int64_t first) {
    std::vector<TextRow> out;
    for (int i = 0; i < n; ++i)
        out.push_back({first + i, {"Пёс " + std::to_string(i), std::to_string(i * 10) + ",5 %"}});
    return out;
}

TEST(TextTable, CellsWithTheNumberShownOrHidden) {
    Harness h;
    TextTableList shown(h.session, 3, true);
    std::vector<TextRow> r = rows(2, 41);
    r[1].cells = {"Ärger №1"}; // Ä is not in Windows-1251; a missing cell is blank
    shown.setRows(r);
    h.start(shown.view(), shown.decl());
    ASSERT_EQ(h.engine->rowCount(), 2);
    EXPECT_EQ(h.engine->rows()[0].cells, (std::vector<std::string>{"   41", "Пёс 0", "0,5 %", ""}));
    EXPECT_EQ(h.engine->rows()[1].cells, (std::vector<std::string>{"   42", "?rger №1", "", ""}));

    TextTableList hidden(h.session, 2, false);
    hidden.setRows(rows(1, 7));
    h.start(hidden.view(), hidden.decl());
    ASSERT_EQ(h.engine->rowCount(), 1);
    EXPECT_EQ(h.engine->rows()[0].cells, (std::vector<std::string>{"Пёс 0", "0,5 %"}));
    EXPECT_EQ(h.engine->binding().number(h.engine->rows()[0], "l_id"), 7);
    EXPECT_TRUE(h.presenter.boxes.empty());
}

TEST(TextTable, PageRowsNameTheirTableRows) {
    Harness h;
    h.control.visible = 10;
    TextTableList list(h.session, 2, true);
    list.setRows(rows(35, 100));
    h.start(list.view(), list.decl());
    auto tableRows = [&] {
        std::vector<size_t> out;
        for (const Row& r : h.engine->rows())
            out.push_back(list.rowOf(r).value_or(999));
        return out;
    };
    EXPECT_EQ(tableRows(), (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (int k = 0; k < 3; ++k) {
        h.engine->processScroll(ScrollRequest::PageDown);
        h.control.drain(*h.engine);
    }
    const std::vector<size_t> last = tableRows();
    ASSERT_EQ(last.size(), 10u);
    EXPECT_EQ(last.back(), 34u);
    for (size_t i = 0; i < last.size(); ++i)
        EXPECT_EQ(list.rows()[last[i]].id, 100 + int64_t(last[i]));
    // New rows: a position of the old page names a row of the new table only while one is there.
    const Row old = h.engine->rows().back();
    list.setRows(rows(5, 500));
    EXPECT_FALSE(list.rowOf(old).has_value());
    h.start(list.view(), list.decl());
    EXPECT_EQ(tableRows(), (std::vector<size_t>{0, 1, 2, 3, 4}));
}

} // namespace
