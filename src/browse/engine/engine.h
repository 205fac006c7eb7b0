// The paging engine behind every list window: it keeps one page of rows read through a view,
// answers the list's scroll requests by reading only the records that come into sight, keeps
// the base record buffer equal to the highlighted row, locates records by value, and maps the
// scroll thumb through a key distribution. It knows the list box only through ListControl,
// the data only through View, and the list through its declaration (listdecl.h) and its
// hooks (listhooks.h), so it runs the same under a test double and under Qt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browse/engine/distribution.h"
#include "browse/engine/listdecl.h"
#include "browse/engine/listhooks.h"
#include "browse/engine/rowbinding.h"
#include "browse/engine/view.h"
#include "records/session.h"

namespace tarvel {

enum class ScrollRequest { LineUp, LineDown, PageUp, PageDown, Top, Bottom };

// What the engine posts to its window, to be handled later from the window's event queue.
enum class PostedEvent { NewSelection, CloseWindow, ScrollTop, ScrollBottom };

// The list box as the engine needs it.
class ListControl {
public:
    virtual ~ListControl() = default;
    // How many rows the list can show now (read anew for every fill).
    virtual int visibleItemCount() const = 0;
    // The highlighted row, 1-based (0 when none).
    virtual int highlighted() const = 0;
    virtual void setHighlighted(int row) = 0;
    virtual bool scrollBarShown() const = 0;
    virtual void showScrollBar(bool shown) = 0;
    // Thumb position on a scale of 0 to 100.
    virtual int thumb() const = 0;
    virtual void setThumb(int position) = 0;
    // The page's rows changed: redraw them.
    virtual void showRows(const std::vector<Row>& rows) = 0;
    virtual void setWaitCursor(bool wait) = 0;
    // Shows a popup menu from a menu text ("|" separates entries, "~" marks a disabled one,
    // "-" is a separator); returns the 1-based entry chosen, 0 for none.
    virtual int popup(const std::string& menuText) = 0;
    virtual void focus() = 0;
    // Queues an event for the window; it comes back through BrowseEngine::handle.
    virtual void post(PostedEvent e) = 0;
};

enum class RefreshMode { None, OnPosition, FromPage, FromTop, FromBottom };
enum class LocateMode { None, OnPosition, OnValue, OnEdit };

class BrowseEngine {
public:
    // Resolves the declaration (a wrong name stops the program, see RowBinding). `hooks`
    // must outlive the engine.
    BrowseEngine(Session& session, View& view, ListControl& control, ListDecl decl,
                 ListHooks& hooks);

    // ---- operations ----
    void resetView();
    // Returns the rows still wanted when the data ended.
    int fill(int rows, bool forward, bool addRows = true);
    void refreshPage();
    void locate();
    void locateOnValue();
    void scrollOne(bool up);
    void scrollPage(bool up);
    void scrollToEnd(bool top);
    void processScroll(ScrollRequest r);
    void thumbDrag(int position);
    void newSelection(bool rightClick = false);
    void selectSort();
    void refreshWindow();
    // Re-reads the highlighted record by its position into the record buffers (lookups
    // included); when it cannot, the buffers hold the row's fields and nothing else.
    void syncRecord();
    void postNewSelection();
    void restoreRangeValue();
    void buildKeyDistribution();
    // A typed character for a step locator on sort order 1 (Windows-1251 byte).
    void stepLocator(uint8_t ch);
    // The update commands: `update` is the list's update procedure (null: none).
    void insertCommand(const std::function<void()>& update);
    void deleteCommand(const std::function<void()>& update);
    // An event the engine posted earlier comes back.
    void handle(PostedEvent e);

    // ---- state ----
    const std::vector<Row>& rows() const { return rows_; }
    int rowCount() const { return int(rows_.size()); }
    int currentRow() const { return current_; }
    int sortOrder() const { return sortOrder_; }
    RefreshMode refreshMode() const { return refreshMode_; }
    void setRefreshMode(RefreshMode m) { refreshMode_ = m; }
    void setLocateMode(LocateMode m) { locateMode_ = m; }
    int thumbPosition() const { return thumb_; }
    bool forcedRefresh() const { return forcedRefresh_; }
    void setForcedRefresh() { forcedRefresh_ = true; }
    bool selectionPending() const { return selectionPending_; }
    int localRequest() const { return localRequest_; }
    void setLocalRequest(int r) { localRequest_ = r; }
    int openingRequest() const { return openingRequest_; }
    void setOpeningRequest(int r) { openingRequest_ = r; }
    int localResponse() const { return localResponse_; }
    void setLocalResponse(int r) { localResponse_ = r; }
    void emptyPage();
    // Distribution of a sort order (1-based), for tests and the thumb.
    const std::array<int64_t, kStops>& numericDistribution(int order) const;
    const std::array<std::string, kStops>& textDistribution(int order) const;
    // Record from row of the current row.
    void recordFromCurrentRow();
    const ListDecl& decl() const { return decl_; }
    const RowBinding& binding() const { return binding_; }
    // True while an operation that reads the view is under way. A warning shown in the middle
    // of one runs its own event loop; the window holds back what it would ask of the engine
    // meanwhile (a resize, a posted event) until the operation has finished.
    bool busy() const { return busy_ > 0; }

private:
    int pageSize() const;
    void callUpdate(const std::function<void()>& update);
    // What both update commands do once the page is rebuilt.
    void afterUpdateCommand();
    // A sort order as the engine uses it: its key, its sort field, its stops.
    struct Order {
        int key;
        const FieldDef* sortField;
        DistributionKind distribution;
    };
    const Order& order() const { return orders_[size_t(sortOrder_ - 1)]; }
    // A row to build into: one the page dropped earlier, or a new one.
    Row takeRow();
    // Locate on the position of a record: the page starts at that record, or at the first
    // one after where it stood when it is gone.
    void locateOn(const Position& pos);
    // The rest of a locate once the view has been positioned (`positionRc`).
    void locateFrom(int positionRc);
    // Row from record into `row`, with the position of the record just read.
    void buildRow(Row& row);
    // A fill that finds nothing past its page's edge row (`forward`: the last row, else the
    // first): the view's read of that edge as a reading from it on ends, with its code.
    int rereadEdge(bool forward);
    int64_t sortFieldNumber() const;
    std::string sortFieldBytes() const;
    void openViewWithWarnings(int positionRc);

    Session& session_;
    View& view_;
    ListControl& control_;
    ListDecl decl_;
    ListHooks& hooks_;
    RowBinding binding_;
    std::vector<Order> orders_;

    std::vector<Row> rows_;
    std::vector<Row> spare_; // rows the page dropped, kept for their storage
    int current_ = 0;
    RefreshMode refreshMode_ = RefreshMode::None;
    LocateMode locateMode_ = LocateMode::None;
    int sortOrder_ = 0;
    int previousSortOrder_ = 0;
    bool rangeChanged_ = false;
    bool forcedRefresh_ = false;
    int thumb_ = 0;
    Position highlightedPos_;
    bool selectionPending_ = false;
    std::vector<int64_t> savedRange_;
    std::vector<std::array<int64_t, kStops>> numStops_;
    std::vector<std::array<std::string, kStops>> textStops_;
    int localRequest_ = 0;
    int openingRequest_ = 0;
    int localResponse_ = kResponseCancelled;
    int busy_ = 0;
};

} // namespace tarvel
