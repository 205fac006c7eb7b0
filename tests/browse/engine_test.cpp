// The paging engine on real store files and a list control double: paging, scrolling at the
// ends, locating, the thumb, the step locator, and rebuilding the page after the data changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "browse/engine/engine.h"
#include "browse/engine/storeview.h"
#include "browse/fake_control.h"
#include "browse/lists/breedlist.h"
#include "browse/lists/doglist.h"
#include "support/rawfile.h"
#include "support/registry.h"

using namespace tarvel;
using tarvel::test::dog;
using tarvel::test::FakeControl;
using tarvel::test::kTestPassword;

namespace {

// Dogs D01, D02, ... of one breed; each owner's surname is "F" and the dog's name.
std::vector<DogRec> dogsNamed(int count, int64_t breed = 1) {
    std::vector<DogRec> v;
    for (int i = 1; i <= count; ++i) {
        const std::string name = (i < 10 ? "D0" : "D") + std::to_string(i);
        v.push_back(dog(i, breed, name, "КОБЕЛЬ", "F" + name));
    }
    return v;
}

// The dog list or the breed list as the windows declare them (their tables and the dog
// list's hooks), over a list control double.
struct Harness : tarvel::test::Registry {
    std::unique_ptr<DogList> dogs;
    ListHooks noHooks;
    std::unique_ptr<StoreView> view;
    FakeControl control;
    std::unique_ptr<BrowseEngine> engine;
    FileId base = FileId::DOGS;
    size_t nameColumn = 1; // the column that shows the name

    void openSession() { session->open({base}); }

    void dogList(const std::vector<DogRec>& records, int64_t breed = 1) {
        base = FileId::DOGS;
        write(records);
        openSession();
        session->g.poroda = breed;
        dogs = std::make_unique<DogList>(*session);
        view = std::make_unique<StoreView>(*session, dogs->decl());
        engine = std::make_unique<BrowseEngine>(*session, *view, control, dogs->decl(), *dogs);
        nameColumn = 1;
    }

    void breedList(const std::vector<int>& numbers) {
        base = FileId::PORODA;
        std::vector<PorodaRec> recs;
        for (int n : numbers) {
            PorodaRec p;
            p.setNpor(n);
            p.setPoroda("Порода " + std::to_string(n));
            recs.push_back(p);
        }
        write(recs);
        openSession();
        const ListDecl decl = tarvel::breedList();
        view = std::make_unique<StoreView>(*session, decl);
        engine = std::make_unique<BrowseEngine>(*session, *view, control, decl, noHooks);
        nameColumn = 0;
    }

    // What the window does when it opens: the first refresh, then its posted events.
    void start() {
        engine->refreshWindow();
        control.drain(*engine);
    }
    void scroll(ScrollRequest r) {
        engine->processScroll(r);
        control.drain(*engine);
    }
    // What the window does when it regains the focus.
    void regainFocus() {
        engine->setForcedRefresh();
        engine->refreshWindow();
        control.drain(*engine);
    }
    std::vector<std::string> page() const {
        std::vector<std::string> out;
        for (const Row& r : engine->rows())
            out.push_back(r.cells[nameColumn]);
        return out;
    }
    std::string highlighted() const {
        const int h = control.highlight;
        return h >= 1 && h <= engine->rowCount() ? engine->rows()[size_t(h - 1)].cells[nameColumn]
                                                 : "";
    }
    // The number of the highlighted dog, as a button sees it after sync record.
    int64_t highlightedId() {
        engine->syncRecord();
        return session->dog.id();
    }
    void locateName(const std::string& name) {
        session->dog.setName(name);
        engine->locateOnValue();
        control.drain(*engine);
    }
    void highlight(int row) {
        control.highlight = row;
        engine->newSelection();
        control.drain(*engine);
    }
    // Another program replaces DOGS with `records` while the list is open.
    void replaceDogs(const std::vector<DogRec>& records) {
        session->file(FileId::DOGS).close();
        std::filesystem::remove(dir.file("DOGS.TPS"));
        write(records);
        ASSERT_EQ(session->file(FileId::DOGS).open(kModeShared, kTestPassword), kOk);
    }
};

TEST(Engine, EmptyViewClearsTheBufferAndIgnoresScrolling) {
    Harness h;
    h.dogList(dogsNamed(4, /*breed=*/2), /*breed=*/1);
    h.session->dog.setName("LEFTOVER");
    h.start();
    EXPECT_EQ(h.engine->rowCount(), 0);
    EXPECT_EQ(h.engine->currentRow(), 0);
    // Cleared; only the range field is set again, by the distribution built from the buffer.
    EXPECT_EQ(h.session->dog.id(), 0);
    EXPECT_EQ(h.session->dog.name(), "");
    EXPECT_EQ(h.session->dog.pol(), "");
    EXPECT_FALSE(h.control.scrollBar);
    for (auto r : {ScrollRequest::LineDown, ScrollRequest::PageDown, ScrollRequest::Bottom}) {
        h.scroll(r);
        EXPECT_EQ(h.engine->rowCount(), 0);
    }
    EXPECT_TRUE(h.presenter.boxes.empty());
}

TEST(Engine, FewerRecordsThanAPageShowsAllWithoutScrollBar) {
    Harness h;
    h.control.visible = 2;
    h.dogList(dogsNamed(3));
    h.start();
    // A full page moves the thumb off its first place.
    h.scroll(ScrollRequest::Bottom);
    ASSERT_EQ(h.highlighted(), "D03");
    ASSERT_TRUE(h.control.scrollBar);
    const int thumb = h.engine->thumbPosition();
    ASSERT_NE(thumb, 0);
    // The list grows: all three records fit, the scroll bar goes and the thumb stays put.
    h.control.visible = 5;
    h.regainFocus();
    EXPECT_EQ(h.page(), (std::vector<std::string>{"D01", "D02", "D03"}));
    EXPECT_EQ(h.highlighted(), "D03");
    EXPECT_FALSE(h.control.scrollBar);
    EXPECT_EQ(h.engine->thumbPosition(), thumb);
    EXPECT_EQ(h.control.thumbPos, thumb);
    // Line down on the last and line up on the first change nothing.
    h.scroll(ScrollRequest::LineDown);
    EXPECT_EQ(h.highlighted(), "D03");
    h.highlight(1);
    h.scroll(ScrollRequest::LineUp);
    EXPECT_EQ(h.highlighted(), "D01");
    EXPECT_EQ(h.page().size(), 3u);
}

TEST(Engine, LinesAndPagesMoveThroughTheData) {
    Harness h;
    h.control.visible = 10;
    h.dogList(dogsNamed(13));
    h.start();
    EXPECT_TRUE(h.control.scrollBar);
    ASSERT_EQ(h.page().front(), "D01");
    // Page down with only 3 records after the page, highlight on row 4: the page shifts by 3
    // and the highlight lands on row 10, the last record.
    h.control.highlight = 4;
    h.engine->newSelection();
    h.scroll(ScrollRequest::PageDown);
    EXPECT_EQ(h.page().front(), "D04");
    EXPECT_EQ(h.control.highlight, 10);
    EXPECT_EQ(h.highlighted(), "D13");
    EXPECT_EQ(h.session->dog.fam(), "FD13"); // the buffer follows the highlight
    // Line down on the last record changes nothing; line up walks back.
    h.scroll(ScrollRequest::LineDown);
    EXPECT_EQ(h.highlighted(), "D13");
    EXPECT_EQ(h.page().front(), "D04");
    // Page up twice: the second one stops at the first record, on row 1.
    h.scroll(ScrollRequest::PageUp);
    EXPECT_EQ(h.page().front(), "D01");
    EXPECT_EQ(h.highlighted(), "D03");
    h.scroll(ScrollRequest::PageUp);
    EXPECT_EQ(h.control.highlight, 1);
    EXPECT_EQ(h.highlighted(), "D01");
    // Line up at the top reads nothing earlier.
    h.scroll(ScrollRequest::LineUp);
    EXPECT_EQ(h.page().front(), "D01");
    // Line down at the bottom of the page reads one record and shifts the page.
    h.control.highlight = 10;
    h.engine->newSelection();
    h.scroll(ScrollRequest::LineDown);
    EXPECT_EQ(h.page().front(), "D02");
    EXPECT_EQ(h.highlighted(), "D11");
    // Bottom and top.
    h.scroll(ScrollRequest::Bottom);
    EXPECT_EQ(h.page().back(), "D13");
    EXPECT_EQ(h.highlighted(), "D13");
    h.scroll(ScrollRequest::Top);
    EXPECT_EQ(h.highlighted(), "D01");
    EXPECT_TRUE(h.presenter.boxes.empty());
}

// A page reads on from just past its edge row, and so does a line: the edge is on the page
// and is not read again. At the end of the data such a reading finds nothing new, and the
// record buffers, the file and the view then stand on the edge record in full (its unlisted
// fields too, which record from row does not put back), as after any reading that reaches
// the end.
TEST(Engine, ScrollingPastTheEdgeReadsOnlyNewRecordsAndEndsOnTheEdge) {
    using S = ScrollRequest;
    struct Case {
        S end;         // the end the page is put at first
        int highlight; // the row highlighted then (a row other than the edge's, where it can)
        S scroll;
        int64_t edgeId; // the edge record's DOG:ID
    };
    const Case cases[] = {
        {S::Bottom, 4, S::PageDown, 13},
        {S::Bottom, 10, S::LineDown, 13},
        {S::Top, 7, S::PageUp, 1},
        {S::Top, 1, S::LineUp, 1},
    };
    {
        // Line down on the last row, then page down, in the middle of the data: one record
        // read, then the ten after the page.
        Harness h;
        h.control.visible = 10;
        h.dogList(dogsNamed(25));
        h.start();
        h.highlight(10);
        int64_t reads = h.view->baseReads();
        h.scroll(S::LineDown);
        EXPECT_EQ(h.view->baseReads() - reads, 1);
        EXPECT_EQ(h.page().front(), "D02");
        reads = h.view->baseReads();
        h.scroll(S::PageDown);
        EXPECT_EQ(h.view->baseReads() - reads, 10);
        EXPECT_EQ(h.page().front(), "D12");
        EXPECT_EQ(h.highlighted(), "D21");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edgeId);
        SCOPED_TRACE(int(c.scroll));
        Harness h;
        h.control.visible = 10;
        h.dogList(dogsNamed(13));
        h.start();
        h.scroll(c.end);
        h.highlight(c.highlight);
        const std::vector<std::string> page = h.page();
        const Row& edge = c.edgeId == 1 ? h.engine->rows().front() : h.engine->rows().back();
        const Position edgePos = edge.position;
        // The buffer holds another record's unlisted fields now: the last one read.
        ASSERT_NE(h.session->dog.id(), c.edgeId);
        h.scroll(c.scroll);
        EXPECT_EQ(h.page(), page);
        EXPECT_EQ(h.session->dog.id(), c.edgeId);
        EXPECT_EQ(h.session->file(FileId::DOGS).position(keyOf("DOG:KEY_NAME").index), edgePos);
        EXPECT_EQ(h.view->position(), edgePos);
        EXPECT_TRUE(h.presenter.boxes.empty());
    }
}

// Dogs with runs of equal names and owners (equal key values across every page edge), and
// dogs of two other breeds on either side of the listed one; DOG:SVID tells every row apart.
std::vector<DogRec> runsOfEqualNames(int count) {
    std::vector<DogRec> v;
    for (int i = 1; i <= count; ++i) {
        DogRec d = dog(i, 2, i % 3 == 0 ? "РЕКС" : "АЛЬФА", "КОБЕЛЬ", i % 2 ? "ИВАНОВ" : "");
        d.setSvid("S" + std::to_string(i));
        v.push_back(d);
    }
    for (int i = 1; i <= 3; ++i) {
        v.push_back(dog(count + i, 1, "АЛЬФА", "КОБЕЛЬ", "ИВАНОВ"));
        v.push_back(dog(count + 3 + i, 3, "АЛЬФА", "КОБЕЛЬ", "ИВАНОВ"));
    }
    return v;
}

// Walked by lines and by pages both ways, on pages of every size against the data, the
// list shows each record once, in the order one page holding them all shows, and the
// highlighted row is always the record the buttons get after sync record.
TEST(Engine, WalksByLinesAndPagesShowEveryRecordOnceWhateverThePageSize) {
    using S = ScrollRequest;
    for (const int count : {0, 1, 2, 9, 10, 11, 20, 21, 31}) {
        std::vector<std::vector<std::string>> all;
        std::vector<int64_t> ids;
        {
            Harness h;
            h.control.visible = 100;
            h.dogList(runsOfEqualNames(count), 2);
            h.start();
            for (const Row& r : h.engine->rows())
                all.push_back(r.cells);
            for (int row = 1; row <= h.engine->rowCount(); ++row) {
                h.highlight(row);
                ids.push_back(h.highlightedId());
            }
        }
        ASSERT_EQ(int(all.size()), count);
        for (const int visible : {1, 2, 3, 10, 11}) {
            SCOPED_TRACE("dogs " + std::to_string(count) + ", page " + std::to_string(visible));
            Harness h;
            h.control.visible = visible;
            h.dogList(runsOfEqualNames(count), 2);
            h.start();
            const size_t shown = size_t(std::min(visible, count));
            // Where the page starts among all rows, checking it is a slice of them and the
            // highlight is on the record the buffers then hold; -1 when it is not.
            auto at = [&]() -> int {
                std::vector<std::vector<std::string>> page;
                for (const Row& r : h.engine->rows())
                    page.push_back(r.cells);
                if (page.size() != shown) return -1;
                if (count == 0) return 0;
                for (size_t k = 0; k + shown <= all.size(); ++k)
                    if (std::equal(page.begin(), page.end(), all.begin() + ptrdiff_t(k))) {
                        const int hl = h.control.highlight;
                        if (hl < 1 || hl > int(shown)) return -1;
                        return h.highlightedId() == ids[k + size_t(hl) - 1] ? int(k) + hl - 1 : -1;
                    }
                return -1;
            };
            struct Walk {
                S from;
                S step;
                int by; // rows a step moves the highlight
            };
            const int page = visible;
            for (const Walk w :
                 {Walk{S::Top, S::LineDown, 1}, Walk{S::Bottom, S::LineUp, -1},
                  Walk{S::Top, S::PageDown, page}, Walk{S::Bottom, S::PageUp, -page}}) {
                SCOPED_TRACE(int(w.step));
                h.scroll(w.from);
                int expected = w.by > 0 ? 0 : count - 1;
                if (count > 0) {
                    ASSERT_EQ(at(), expected);
                }
                for (int i = 0; i <= count + 1; ++i) {
                    h.scroll(w.step);
                    expected = std::clamp(expected + w.by, 0, std::max(count - 1, 0));
                    if (count > 0) {
                        ASSERT_EQ(at(), expected) << "after step " << i + 1;
                        // The window regains the focus: the page is read again around the
                        // highlighted record, which stays highlighted.
                        h.regainFocus();
                        ASSERT_EQ(at(), expected) << "refreshed after step " << i + 1;
                    } else {
                        EXPECT_TRUE(h.engine->rows().empty());
                    }
                }
            }
            // Thumb drags anywhere, then a line and a page on from there: the page is still
            // a slice of all rows with the highlight on the record the buffers hold.
            if (count > 0)
                for (const int thumb : {1, 2, 49, 50, 98, 99, 100})
                    for (const S then : {S::LineDown, S::PageUp, S::LineUp, S::PageDown}) {
                        h.engine->thumbDrag(thumb);
                        h.control.drain(*h.engine);
                        ASSERT_NE(at(), -1) << "thumb " << thumb;
                        h.scroll(then);
                        ASSERT_NE(at(), -1) << "thumb " << thumb << ", then " << int(then);
                    }
            EXPECT_TRUE(h.presenter.boxes.empty());
        }
    }
}

// A record gone from the list (moved to another breed) at a page's edge, or just past it,
// while the list shows the page: the next page or line reads on over the gap and shows no row
// twice.
TEST(Engine, ScrollingOnOverARecordGoneAtOrPastTheEdge) {
    using S = ScrollRequest;
    struct Case {
        S end;
        int highlight;
        int gone; // the dog taken away
        S scroll;
        std::string first, last; // the page then
    };
    const Case cases[] = {
        {S::Top, 1, 11, S::PageDown, "D12", "D21"},     {S::Top, 1, 10, S::PageDown, "D11", "D20"},
        {S::Top, 10, 11, S::LineDown, "D02", "D12"},    {S::Bottom, 1, 15, S::PageUp, "D05", "D14"},
        {S::Bottom, 1, 16, S::PageUp, "D06", "D15"},    {S::Bottom, 1, 15, S::LineUp, "D14", "D24"},
        {S::Bottom, 10, 25, S::LineDown, "D16", "D25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gone);
        SCOPED_TRACE(int(c.scroll));
        Harness h;
        h.control.visible = 10;
        std::vector<DogRec> dogs = dogsNamed(25);
        h.dogList(dogs);
        h.start();
        h.scroll(c.end);
        h.highlight(c.highlight);
        // Moved to another breed, so that every other record keeps its row number.
        dogs[size_t(c.gone - 1)].setPoroda(9);
        h.replaceDogs(dogs);
        h.scroll(c.scroll);
        const std::vector<std::string> page = h.page();
        ASSERT_EQ(page.size(), 10u);
        EXPECT_EQ(page.front(), c.first);
        EXPECT_EQ(page.back(), c.last);
        EXPECT_EQ(std::set<std::string>(page.begin(), page.end()).size(), page.size());
        EXPECT_TRUE(h.presenter.boxes.empty());
    }
}

TEST(Engine, LocateByValue) {
    struct Case {
        const char* typed;
        const char* first; // first row of the page
        const char* highlighted;
    };
    const Case cases[] = {
        {"D05", "D05", "D05"},  {"d05", "D05", "D05"}, // compared folded, as the key compares
        {"D045", "D05", "D05"},                        // not present: the next one
        {"D12", "D09", "D12"}, // one of the last records: the last full page
        {"ZZZ", "D09", "D13"}, // beyond the last key: the last page, last row
        {"A", "D01", "D01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Harness h;
        h.dogList(dogsNamed(13));
        h.start();
        h.locateName(c.typed);
        EXPECT_EQ(h.page().size(), 5u);
        EXPECT_EQ(h.page().front(), c.first);
        EXPECT_EQ(h.highlighted(), c.highlighted);
    }
}

TEST(Engine, ThumbDragAndThumbPosition) {
    Harness h;
    h.control.visible = 4;
    std::vector<DogRec> dogs;
    for (char c = 'A'; c <= 'Z'; ++c)
        dogs.push_back(dog(c, 1, std::string(1, c) + "OLF"));
    h.dogList(dogs);
    h.start();
    const auto& stops = h.engine->textDistribution(1);
    EXPECT_EQ(codec::rtrim(stops[0]), "AOLF");
    EXPECT_EQ(codec::rtrim(stops[99]), "ZOLF");
    EXPECT_EQ(h.engine->thumbPosition(), 0); // on the first record

    h.engine->thumbDrag(1);
    h.control.drain(*h.engine);
    EXPECT_EQ(h.highlighted(), "AOLF");
    h.engine->thumbDrag(100);
    h.control.drain(*h.engine);
    EXPECT_EQ(h.page().back(), "ZOLF");
    EXPECT_EQ(h.highlighted(), "ZOLF");
    EXPECT_EQ(h.engine->thumbPosition(), 100);
    h.engine->thumbDrag(50);
    h.control.drain(*h.engine);
    // The page starts at the first record not less than stop 50, no record skipped.
    const std::string stop50(codec::rtrim(stops[49]));
    char first = 'A';
    while (std::string(1, first) + "OLF" < stop50)
        ++first;
    ASSERT_LT(first, 'X'); // a full page follows it
    std::vector<std::string> expected;
    for (char c = first; c < first + 4; ++c)
        expected.push_back(std::string(1, c) + "OLF");
    EXPECT_EQ(h.page(), expected);
    EXPECT_EQ(h.highlighted(), expected.front());
    const int thumb = h.engine->thumbPosition();
    EXPECT_GT(thumb, 40);
    EXPECT_LE(thumb, 60);
}

TEST(Engine, StepLocatorWalksARunThenStartsAgain) {
    Harness h;
    h.control.visible = 3;
    h.breedList({1, 2, 10, 11, 12, 25, 30});
    h.start();
    auto type = [&](char c) {
        h.engine->stepLocator(uint8_t(c));
        h.control.drain(*h.engine);
        return h.session->poroda.npor();
    };
    // Breed 1 highlighted, breed 2 next: 2 does not begin with 1, so 1 is located again.
    EXPECT_EQ(h.session->poroda.npor(), 1);
    EXPECT_EQ(type('1'), 1);
    EXPECT_EQ(type('2'), 2);
    EXPECT_EQ(type('2'), 2);  // 10 does not begin with 2: first breed not less than 2
    EXPECT_EQ(type('3'), 10); // the first not less than 3 is 10
    EXPECT_EQ(type('1'), 11); // a run of numbers beginning with 1: walk down it
    EXPECT_EQ(type('1'), 12);
    EXPECT_EQ(type('1'), 1); // past the run: back to the first not less than 1
    EXPECT_EQ(type('x'), 1); // a letter counts as 0
    EXPECT_EQ(type(' '), 1); // blank does nothing
    EXPECT_EQ(type('3'), 10);
    EXPECT_EQ(type('9'), 10); // the first not less than 9
}

TEST(Engine, NumericStopsFollowTheFirstAndLastBreed) {
    Harness h;
    h.control.visible = 2;
    h.breedList({5, 20, 104});
    h.start();
    const auto& stops = h.engine->numericDistribution(1);
    EXPECT_EQ(stops[0], 5);
    EXPECT_EQ(stops[1], 6);
    EXPECT_EQ(stops[99], 104);
    h.engine->thumbDrag(16); // stop 16 = 20
    h.control.drain(*h.engine);
    EXPECT_EQ(h.session->poroda.npor(), 20);
    EXPECT_EQ(h.engine->thumbPosition(), 16);
}

// A, B, seven dogs named REX of one owner (numbers 10 to 16, in this order in the store),
// then Y, Z and ZZ: the same run of equal values in name order and in owner order.
std::vector<DogRec> withARunOfEqualValues() {
    std::vector<DogRec> v = {dog(1, 1, "A", "КОБЕЛЬ", "Антонов"),
                             dog(2, 1, "B", "КОБЕЛЬ", "Борисов")};
    for (int id = 10; id <= 16; ++id)
        v.push_back(dog(id, 1, "REX", "КОБЕЛЬ", "Орлов"));
    v.push_back(dog(3, 1, "Y", "КОБЕЛЬ", "Яковлев"));
    v.push_back(dog(4, 1, "Z", "КОБЕЛЬ", "Ясин"));
    v.push_back(dog(5, 1, "ZZ", "КОБЕЛЬ", "Ящук"));
    return v;
}

TEST(Engine, ForcedRefreshKeepsTheHighlightedRecordAmongEqualValues) {
    struct Case {
        int order;    // name order, owner order
        int target;   // the dog highlighted, counted in key order from 1
        int64_t id;   // its number
        int rowAfter; // its row after the refresh
    };
    const Case cases[] = {
        {DogList::kNameOrder, 5, 12, 1},  // the third of the run, on the first page
        {DogList::kNameOrder, 9, 16, 2},  // the last of the run, on a later page
        {DogList::kOwnerOrder, 5, 12, 1}, // the same in owner order
        {DogList::kOwnerOrder, 9, 16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "order " << c.order << ", dog " << c.target);
        Harness h;
        h.control.visible = 5;
        h.dogList(withARunOfEqualValues());
        h.start();
        h.dogs->setOrder(c.order);
        h.engine->refreshWindow();
        h.control.drain(*h.engine);
        ASSERT_EQ(h.engine->sortOrder(), c.order);
        ASSERT_EQ(h.highlighted(), "A");
        for (int i = 1; i < c.target; ++i)
            h.scroll(ScrollRequest::LineDown);
        ASSERT_EQ(h.highlightedId(), c.id);
        // Another window was open: the list regains the focus and rebuilds its page.
        h.regainFocus();
        EXPECT_EQ(h.highlightedId(), c.id);
        EXPECT_EQ(h.control.highlight, c.rowAfter);
        EXPECT_EQ(h.page().size(), 5u);
        EXPECT_TRUE(h.presenter.boxes.empty());
    }
}

TEST(Engine, ForcedRefreshAfterTheHighlightedRecordIsGone) {
    // In the store's order A, REX 10, Z, REX 11, REX 12; in name order A, REX 10, REX 11,
    // REX 12, Z. REX 11 is highlighted, then another program replaces it by B.
    const std::vector<DogRec> before = {dog(1, 1, "A"), dog(10, 1, "REX"), dog(3, 1, "Z"),
                                        dog(11, 1, "REX", "СУКА", "Петров"), dog(12, 1, "REX")};
    std::vector<DogRec> after = before;
    after[3] = dog(20, 1, "B");
    Harness h;
    h.control.visible = 3;
    h.dogList(before);
    h.start();
    h.scroll(ScrollRequest::LineDown);
    h.scroll(ScrollRequest::LineDown);
    ASSERT_EQ(h.highlightedId(), 11);
    // The page's reads have left another record in the buffer since.
    h.scroll(ScrollRequest::PageDown);
    h.scroll(ScrollRequest::PageUp);
    h.highlight(3);
    ASSERT_EQ(h.highlighted(), "REX");
    h.replaceDogs(after);

    // Re-reading the gone record fails: the buffer holds the row's fields and nothing of
    // the record read last (number 0, no address), never a mix of two records.
    h.session->dog.setAdres("прежний адрес");
    h.engine->syncRecord();
    EXPECT_EQ(h.session->dog.id(), 0);
    EXPECT_EQ(h.session->dog.name(), "REX");
    EXPECT_EQ(h.session->dog.fam(), "Петров");
    EXPECT_EQ(h.session->dog.pol(), "СУКА");
    EXPECT_EQ(h.session->dog.adres(), "");

    // The page is rebuilt at the first record after the gone one: REX 12, not the first REX
    // nor the breed's first dog.
    h.regainFocus();
    EXPECT_EQ(h.highlightedId(), 12);
    EXPECT_EQ(h.page(), (std::vector<std::string>{"REX", "REX", "Z"}));
    EXPECT_EQ(h.control.highlight, 2);
    EXPECT_TRUE(h.presenter.boxes.empty());
}

TEST(Engine, ReadErrorWarnsNamingTheFileAndClosesTheWindow) {
    Harness h;
    h.dogList(dogsNamed(12));
    h.start();
    // The file closes under the list: the next read fails.
    h.session->file(FileId::DOGS).close();
    h.scroll(ScrollRequest::PageDown);
    ASSERT_FALSE(h.presenter.boxes.empty());
    EXPECT_EQ(h.presenter.boxes.back().caption, "Record Retrieval Error");
    EXPECT_NE(h.presenter.boxes.back().text.find("DOGS file"), std::string::npos);
    EXPECT_EQ(h.control.closeRequests, 1);
    EXPECT_EQ(h.page().size(), 5u); // the page keeps what it had
}

// A record whose checksum no longer matches its bytes, at or just past a page's edge: the
// page or line that reaches it warns naming DOGS and closes the window, once.
TEST(Engine, ADamagedRecordAtOrPastTheEdgeWarnsAndCloses) {
    using S = ScrollRequest;
    struct Case {
        S end;
        int highlight;
        int damaged; // the dog (and row number) whose checksum is changed
        S scroll;
    };
    const Case cases[] = {
        {S::Top, 1, 11, S::PageDown},    {S::Top, 10, 11, S::LineDown},
        {S::Bottom, 1, 15, S::PageUp},   {S::Bottom, 1, 15, S::LineUp},
        {S::Bottom, 1, 25, S::PageDown}, // the edge itself, read again at the end
        {S::Top, 1, 1, S::LineUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damaged);
        SCOPED_TRACE(int(c.scroll));
        Harness h;
        h.control.visible = 10;
        std::vector<DogRec> dogs = dogsNamed(25);
        // A mark in a field no key holds, to find the record's bytes by.
        dogs[size_t(c.damaged - 1)].setTown("QQZZQQ");
        h.dogList(dogs);
        h.start();
        h.scroll(c.end);
        h.highlight(c.highlight);
        // Another program changes the record's bytes in place, its checksum left as it was;
        // the file is opened again after (a cached page would hide the change).
        h.session->file(FileId::DOGS).close();
        {
            const std::string path = h.dir.file("DOGS.TPS");
            std::string bytes = tarvel::test::readFile(path);
            size_t at = bytes.find("QQZZQQ");
            ASSERT_NE(at, std::string::npos);
            for (; at != std::string::npos; at = bytes.find("QQZZQQ", at + 1))
                bytes[at] = 'X';
            tarvel::test::writeFile(path, bytes);
        }
        ASSERT_EQ(h.session->file(FileId::DOGS).open(kModeShared, kTestPassword), kOk);
        h.scroll(c.scroll);
        ASSERT_EQ(h.presenter.boxes.size(), 1u);
        EXPECT_EQ(h.presenter.boxes.back().caption, "Record Retrieval Error");
        EXPECT_NE(h.presenter.boxes.back().text.find("DOGS file"), std::string::npos);
        EXPECT_EQ(h.control.closeRequests, 1);
    }
}

TEST(Engine, PostedNewSelectionsAreCoalesced) {
    Harness h;
    h.dogList(dogsNamed(8));
    h.start();
    h.engine->postNewSelection();
    h.engine->postNewSelection();
    h.engine->postNewSelection();
    EXPECT_EQ(h.control.posted.size(), 1u);
    h.control.drain(*h.engine);
    EXPECT_FALSE(h.engine->selectionPending());
}

} // namespace
