#include "browse/engine/engine.h"

#include <algorithm>

#include "records/codec.h"

namespace tarvel {

namespace {
constexpr int kWarnRecordRetrieval = 35;
constexpr int kWarnViewOpen = 36;

// Marks an engine busy for the life of one operation.
struct Busy {
    int& depth;
    explicit Busy(int& d) : depth(d) { ++depth; }
    ~Busy() { --depth; }
};
} // namespace

namespace {
// The sort field of an order: the first key component after the range field, or the range
// field itself in a key that holds nothing else.
const FieldDef* sortFieldOf(const OrderDecl& o, bool hasRange) {
    const KeyDef& k = o.key.def();
    const int i = hasRange && k.componentCount > 1 ? 1 : 0;
    return &o.key.component(i).def();
}
} // namespace

BrowseEngine::BrowseEngine(Session& session, View& view, ListControl& control, ListDecl decl,
                           ListHooks& hooks)
    : session_(session), view_(view), control_(control), decl_(std::move(decl)), hooks_(hooks),
      binding_(session, session.g, decl_) {
    for (const OrderDecl& o : decl_.orders)
        orders_.push_back({o.key.index, sortFieldOf(o, decl_.range.has_value()), o.distribution});
    const size_t n = orders_.size();
    savedRange_.assign(n + 1, 0);
    numStops_.assign(n + 1, {});
    textStops_.assign(n + 1, {});
    // Blank text stops until the first distribution is built, for the orders that have them.
    for (size_t i = 0; i < n; ++i)
        if (orders_[i].distribution == DistributionKind::Text)
            textStops_[i + 1].fill(std::string(kTextStopSize, ' '));
}

int BrowseEngine::pageSize() const {
    return std::max(1, control_.visibleItemCount());
}

const std::array<int64_t, kStops>& BrowseEngine::numericDistribution(int order) const {
    return numStops_[size_t(order)];
}

const std::array<std::string, kStops>& BrowseEngine::textDistribution(int order) const {
    return textStops_[size_t(order)];
}

int64_t BrowseEngine::sortFieldNumber() const {
    return field::getNumber(*order().sortField,
                            const_cast<Session&>(session_).buffer(decl_.base).data());
}

std::string BrowseEngine::sortFieldBytes() const {
    return std::string(field::getBytes(*order().sortField,
                                       const_cast<Session&>(session_).buffer(decl_.base).data()));
}

void BrowseEngine::openViewWithWarnings(int positionRc) {
    if (positionRc != kOk) session_.warn(kWarnViewOpen);
    if (view_.open() != kOk) session_.warn(kWarnViewOpen);
}

// Reset view: close; range field from its source; key before its first record; filter; open.
void BrowseEngine::resetView() {
    view_.close();
    if (sortOrder_ == 0) sortOrder_ = 1;
    view_.setOrder(sortOrder_);
    binding_.setRangeFieldFromSource();
    openViewWithWarnings(view_.positionStart());
}

void BrowseEngine::emptyPage() {
    // The rows keep their storage for the next page.
    if (spare_.empty())
        spare_.swap(rows_);
    else
        for (Row& r : rows_)
            spare_.push_back(std::move(r));
    rows_.clear();
    current_ = 0;
}

Row BrowseEngine::takeRow() {
    if (spare_.empty()) return Row{};
    Row r = std::move(spare_.back());
    spare_.pop_back();
    return r;
}

int BrowseEngine::fill(int n, bool forward, bool addRows) {
    const Busy busy(busy_);
    bool quick = false;
    if (n > 1 && decl_.readAhead) {
        view_.quickScan(true);
        quick = true;
    }
    // A page that has rows reads on from its edge row, just past it: the edge is on the page
    // already and is not read again.
    bool pastEdge = false;
    if (!rows_.empty()) {
        view_.positionPast(forward ? rows_.back().position : rows_.front().position);
        pastEdge = true;
    }
    const size_t size = size_t(pageSize());
    if (addRows) rows_.reserve(size + 1);
    // On a full page each new row takes the place of the row at the far edge, and the page is
    // a ring that starts at row `head` until the fill ends and puts it back in order: a page
    // down then moves each row once instead of shifting the whole page for every new row.
    size_t head = 0;
    auto inOrder = [&] {
        std::rotate(rows_.begin(), rows_.begin() + ptrdiff_t(head), rows_.end());
        head = 0;
    };
    while (n > 0) {
        int rc = forward ? view_.next() : view_.previous();
        if (pastEdge) {
            pastEdge = false;
            if (rc == kRecordNotAvailable) rc = rereadEdge(forward);
        }
        if (rc == kRecordNotAvailable) {
            restoreRangeValue();
            break;
        }
        if (rc != kOk) {
            inOrder();
            session_.warn(kWarnRecordRetrieval, fileDef(decl_.base).label);
            control_.post(PostedEvent::CloseWindow);
            if (quick) view_.quickScan(false);
            return n;
        }
        // The per-record values (the dog list's l_data and flt) are worked out by the
        // list's filter, which runs for every record the view returns.
        if (addRows) {
            if (rows_.size() > size) {
                // The list shows fewer rows than the page holds: drop the far edge's surplus.
                inOrder();
                const auto from = forward ? rows_.begin() : rows_.begin() + ptrdiff_t(size);
                const auto to = forward ? rows_.end() - ptrdiff_t(size) : rows_.end();
                for (auto it = from; it != to; ++it)
                    spare_.push_back(std::move(*it));
                rows_.erase(from, to);
            }
            if (rows_.size() == size) {
                // Forward the far edge is the first row of the ring, backward its last; the
                // new row is built over it and becomes the ring's last row (forward) or its
                // first (backward).
                const size_t far = forward ? head : (head + size - 1) % size;
                buildRow(rows_[far]);
                head = forward ? (far + 1) % size : far;
            } else {
                Row row = takeRow();
                buildRow(row);
                if (forward)
                    rows_.push_back(std::move(row));
                else
                    rows_.insert(rows_.begin(), std::move(row));
            }
        }
        --n;
    }
    inOrder();
    if (quick) view_.quickScan(false);
    return n;
}

int BrowseEngine::rereadEdge(bool forward) {
    // Nothing lies past the edge row: the page is at the end of the data. The edge is read
    // once more, and the end then read past it, so that the record buffers (lookups
    // included), the file's last read and the view's position are the edge record's, as
    // after every page that reaches the end. A record that took the edge's place since (it
    // is gone, another has its key) is a new row.
    const Position& edge = forward ? rows_.back().position : rows_.front().position;
    view_.positionOn(edge);
    const int rc = forward ? view_.next() : view_.previous();
    if (rc != kOk || !(view_.position() == edge)) return rc;
    return forward ? view_.next() : view_.previous();
}

void BrowseEngine::refreshPage() {
    const Busy busy(busy_);
    control_.setWaitCursor(true);
    if (refreshMode_ == RefreshMode::OnPosition) {
        highlightedPos_ = view_.position();
        view_.positionOn(highlightedPos_);
        refreshMode_ = RefreshMode::FromTop;
    } else if (!rows_.empty()) {
        int cur = current_;
        if (cur < 1 || cur > rowCount()) cur = rowCount();
        highlightedPos_ = rows_[size_t(cur - 1)].position;
        view_.positionOn(rows_.front().position);
    } else {
        highlightedPos_ = {};
        resetView();
    }
    emptyPage();
    const bool fromBottom = refreshMode_ == RefreshMode::FromBottom;
    int left = fill(pageSize(), !fromBottom);
    if (!highlightedPos_.empty() && left > 0) {
        if (rows_.empty()) resetView();
        left = fill(left, fromBottom);
    }
    if (!rows_.empty()) {
        current_ = 0;
        if (!highlightedPos_.empty()) {
            for (size_t i = 0; i < rows_.size(); ++i)
                if (rows_[i].position == highlightedPos_) {
                    current_ = int(i) + 1;
                    break;
                }
            if (current_ == 0) current_ = rowCount();
        } else {
            current_ = fromBottom ? rowCount() : 1;
        }
        control_.showRows(rows_);
        control_.setHighlighted(current_);
        recordFromCurrentRow();
        hooks_.rowsPage();
    } else {
        control_.showRows(rows_);
        clearRecord(fileDef(decl_.base), session_.buffer(decl_.base));
        current_ = 0;
        control_.setHighlighted(0);
        hooks_.emptyPage();
    }
    control_.setWaitCursor(false);
    refreshMode_ = RefreshMode::None;
}

void BrowseEngine::locateOnValue() {
    locateMode_ = LocateMode::OnValue;
    locate();
}

void BrowseEngine::locate() {
    const Busy busy(busy_);
    if (locateMode_ == LocateMode::OnPosition) locateMode_ = LocateMode::OnEdit;
    view_.close();
    if (sortOrder_ == 0) sortOrder_ = 1;
    view_.setOrder(sortOrder_);
    int rc;
    if (locateMode_ == LocateMode::OnEdit) {
        rc = view_.positionStart();
        if (rc == kOk) rc = view_.positionOn(session_.file(decl_.base).position(order().key));
    } else {
        binding_.setRangeFieldFromSource();
        rc = view_.positionAt();
    }
    locateFrom(rc);
}

void BrowseEngine::locateOn(const Position& pos) {
    const Busy busy(busy_);
    view_.close();
    view_.setOrder(sortOrder_);
    binding_.setRangeFieldFromSource();
    int rc = view_.positionStart();
    if (rc == kOk) rc = view_.positionOn(pos);
    locateFrom(rc);
}

void BrowseEngine::locateFrom(int positionRc) {
    openViewWithWarnings(positionRc);
    emptyPage();
    const int left = fill(1, true, false);
    refreshMode_ = left > 0 ? RefreshMode::FromBottom : RefreshMode::OnPosition;
    refreshPage();
    postNewSelection();
    locateMode_ = LocateMode::None;
}

void BrowseEngine::scrollOne(bool up) {
    if (up) {
        if (current_ > 1)
            --current_;
        else
            fill(1, false);
    } else {
        if (current_ < rowCount())
            ++current_;
        else
            fill(1, true);
    }
}

void BrowseEngine::scrollPage(bool up) {
    const int shortfall = fill(pageSize(), !up);
    if (shortfall > 0) {
        if (up)
            current_ = std::max(1, current_ - shortfall);
        else
            current_ = std::min(rowCount(), current_ + shortfall);
    }
}

void BrowseEngine::scrollToEnd(bool top) {
    emptyPage();
    resetView();
    fill(pageSize(), top);
    current_ = top ? (rows_.empty() ? 0 : 1) : rowCount();
}

void BrowseEngine::processScroll(ScrollRequest r) {
    if (rows_.empty()) return;
    switch (r) {
    case ScrollRequest::LineUp:
        scrollOne(true);
        break;
    case ScrollRequest::LineDown:
        scrollOne(false);
        break;
    case ScrollRequest::PageUp:
        scrollPage(true);
        break;
    case ScrollRequest::PageDown:
        scrollPage(false);
        break;
    case ScrollRequest::Top:
        scrollToEnd(true);
        break;
    case ScrollRequest::Bottom:
        scrollToEnd(false);
        break;
    }
    control_.showRows(rows_);
    control_.setHighlighted(current_);
    postNewSelection();
}

void BrowseEngine::thumbDrag(int p) {
    if (p <= 1) {
        control_.post(PostedEvent::ScrollTop);
        return;
    }
    if (p >= 100) {
        control_.post(PostedEvent::ScrollBottom);
        return;
    }
    if (sortOrder_ == 0 || order().distribution == DistributionKind::None) return;
    const FieldDef& f = *order().sortField;
    uint8_t* buf = session_.buffer(decl_.base).data();
    if (order().distribution == DistributionKind::Numeric)
        field::setNumber(f, buf, numStops_[size_t(sortOrder_)][size_t(p - 1)]);
    else
        field::setBytes(f, buf, textStops_[size_t(sortOrder_)][size_t(p - 1)]);
    locateOnValue();
}

void BrowseEngine::newSelection(bool rightClick) {
    selectionPending_ = false;
    if (rightClick) {
        const int chosen = control_.popup(hooks_.popupText(!rows_.empty()));
        if (chosen > 0) hooks_.popupCommand(chosen);
        return;
    }
    if (!rows_.empty()) {
        const int h = control_.highlighted();
        current_ = std::clamp(h, 1, rowCount());
        recordFromCurrentRow();
        if (rowCount() == pageSize()) {
            if (!control_.scrollBarShown()) control_.showScrollBar(true);
            if (sortOrder_ > 0) {
                switch (order().distribution) {
                case DistributionKind::Numeric:
                    thumb_ = thumbForNumber(numStops_[size_t(sortOrder_)], sortFieldNumber());
                    break;
                case DistributionKind::Text:
                    thumb_ = thumbForText(textStops_[size_t(sortOrder_)], sortFieldBytes());
                    break;
                case DistributionKind::None:
                    break;
                }
            }
        } else if (control_.scrollBarShown()) {
            control_.showScrollBar(false);
        }
    } else if (control_.scrollBarShown()) {
        control_.showScrollBar(false);
    }
    refreshWindow();
}

void BrowseEngine::selectSort() {
    previousSortOrder_ = sortOrder_;
    rangeChanged_ = false;
    sortOrder_ = hooks_.chooseOrder();
    if (sortOrder_ < 1 || sortOrder_ > int(orders_.size())) sortOrder_ = 1;
    const bool hasRange = binding_.hasRange();
    if (sortOrder_ == previousSortOrder_ && hasRange)
        rangeChanged_ = binding_.rangeSource() != savedRange_[size_t(sortOrder_)];
    if (sortOrder_ != previousSortOrder_ || rangeChanged_ || forcedRefresh_) {
        if (hasRange) savedRange_[size_t(sortOrder_)] = binding_.rangeSource();
        syncRecord();
        // A forced refresh in the same order starts the page at the highlighted record
        // itself, found by its position (its key value and its row number). Locating on the
        // key value alone, with the buffer as sync record left it, would start at the first
        // of several records with equal values (an owner's first dog instead of the one the
        // user chose), and at the first record of the range when the locator has blanked the
        // sort field. When the record is gone, its position still tells where it stood: the
        // page starts at the first record after it in key order. After a change of sort order
        // the old position means nothing in the new key, and the value is located as before.
        Position highlighted;
        if (sortOrder_ == previousSortOrder_ && !rows_.empty())
            highlighted = rows_[size_t(current_ - 1)].position;
        resetView();
        if ((previousSortOrder_ == 0 && localRequest_ != kRequestSelect) ||
            (previousSortOrder_ != 0 && rangeChanged_)) {
            emptyPage();
            refreshMode_ = RefreshMode::FromTop;
            refreshPage();
            postNewSelection();
        } else if (!highlighted.empty()) {
            locateOn(highlighted);
        } else {
            locateOnValue();
        }
        if (!rows_.empty()) recordFromCurrentRow();
        buildKeyDistribution();
    } else if (!rows_.empty()) {
        recordFromCurrentRow();
    }
}

void BrowseEngine::refreshWindow() {
    selectSort();
    control_.setThumb(thumb_);
    hooks_.refreshWindow(*this);
    forcedRefresh_ = false;
}

void BrowseEngine::syncRecord() {
    if (rows_.empty()) return;
    current_ = std::clamp(control_.highlighted(), 1, rowCount());
    const Row& row = rows_[size_t(current_ - 1)];
    if (view_.reget(row.position) == kOk) return;
    // The record is gone (or cannot be read): the buffers must not go on holding the fields
    // of whatever record was read last beside this row's. They get the row's fields and
    // nothing else, so a button hands on this row, with the number 0 of no record.
    clearRecord(fileDef(decl_.base), session_.buffer(decl_.base));
    for (const LookupDecl& l : decl_.lookups)
        clearRecord(fileDef(l.key.file), session_.buffer(l.key.file));
    binding_.recordFromRow(row);
}

void BrowseEngine::postNewSelection() {
    if (selectionPending_) return;
    selectionPending_ = true;
    control_.post(PostedEvent::NewSelection);
}

void BrowseEngine::restoreRangeValue() {
    if (binding_.hasRange() && sortOrder_ > 0)
        binding_.setRangeSource(savedRange_[size_t(sortOrder_)]);
}

void BrowseEngine::buildKeyDistribution() {
    const Busy busy(busy_);
    if (sortOrder_ == 0) return;
    StoreFile& base = session_.file(decl_.base);
    if (order().distribution == DistributionKind::None) {
        // No stops to compute; a list that reads ahead still switches the hint on and off.
        if (decl_.readAhead) {
            base.send("QUICKSCAN=on");
            base.send("QUICKSCAN=off");
        }
        return;
    }
    base.send("QUICKSCAN=on");
    auto readEdge = [&](bool last, bool* empty) -> bool {
        resetView();
        const int rc = last ? view_.previous() : view_.next();
        *empty = false;
        if (rc == kRecordNotAvailable) {
            restoreRangeValue();
            *empty = true;
            return true;
        }
        if (rc != kOk) {
            session_.warn(kWarnRecordRetrieval, fileDef(decl_.base).label);
            control_.post(PostedEvent::CloseWindow);
            return false;
        }
        return true;
    };
    bool empty = false;
    if (!readEdge(true, &empty)) return;
    if (empty && !decl_.distributionFromBufferWhenEmpty) {
        base.send("QUICKSCAN=off");
        return;
    }
    const bool numeric = order().distribution == DistributionKind::Numeric;
    const int64_t highNum = sortFieldNumber();
    const std::string highText = sortFieldBytes();
    if (!readEdge(false, &empty)) return;
    const int64_t lowNum = sortFieldNumber();
    const std::string lowText = sortFieldBytes();
    if (numeric)
        numStops_[size_t(sortOrder_)] = numericStops(lowNum, highNum);
    else
        textStops_[size_t(sortOrder_)] = textStops(lowText, highText, kTextStopSize);
    base.send("QUICKSCAN=off");
}

void BrowseEngine::recordFromCurrentRow() {
    if (current_ < 1 || current_ > rowCount()) return;
    binding_.recordFromRow(rows_[size_t(current_ - 1)]);
}

void BrowseEngine::buildRow(Row& row) {
    binding_.rowFromRecord(row);
    row.mark = 0;
    view_.copyPosition(row.position);
}

namespace {
// The sort field written as text, first character upper-cased.
uint8_t firstCharOf(const FieldDef& f, const uint8_t* rec) {
    if (f.type == FieldType::String) {
        const auto b = field::getBytes(f, rec);
        return b.empty() ? ' ' : codec::fold(uint8_t(b[0]));
    }
    const std::string digits = std::to_string(field::getNumber(f, rec));
    return uint8_t(digits[0]);
}
} // namespace

void BrowseEngine::stepLocator(uint8_t ch) {
    if (sortOrder_ != 1 || ch == ' ') return;
    const uint8_t typed = codec::fold(ch);
    const FieldDef& f = *orders_[0].sortField;
    uint8_t* buf = session_.buffer(decl_.base).data();
    if (!rows_.empty() && firstCharOf(f, buf) == typed) {
        scrollOne(false);
        control_.showRows(rows_);
        control_.setHighlighted(current_);
        recordFromCurrentRow();
    }
    if (!rows_.empty() && firstCharOf(f, buf) == typed) {
        control_.setHighlighted(current_);
        return;
    }
    if (f.type == FieldType::String)
        field::setBytes(f, buf, std::string(1, char(ch)));
    else
        field::setNumber(f, buf, (ch >= '0' && ch <= '9') ? ch - '0' : 0);
    locateOnValue();
}

void BrowseEngine::callUpdate(const std::function<void()>& update) {
    view_.close();
    session_.g.request = localRequest_;
    if (update) update();
    localResponse_ = session_.g.response;
    resetView();
}

void BrowseEngine::insertCommand(const std::function<void()>& update) {
    clearRecord(fileDef(decl_.base), session_.buffer(decl_.base));
    localRequest_ = kRequestInsert;
    callUpdate(update);
    if (session_.g.response == kResponseCompleted) {
        locateMode_ = LocateMode::OnEdit;
        locate();
    } else {
        refreshMode_ = RefreshMode::FromPage;
        refreshPage();
    }
    afterUpdateCommand();
}

void BrowseEngine::afterUpdateCommand() {
    buildKeyDistribution();
    postNewSelection();
    control_.focus();
    localRequest_ = openingRequest_;
    localResponse_ = kResponseCancelled;
    refreshWindow();
}

void BrowseEngine::deleteCommand(const std::function<void()>& update) {
    localRequest_ = kRequestDelete;
    callUpdate(update);
    if (session_.g.response == kResponseCompleted && current_ >= 1 && current_ <= rowCount()) {
        rows_.erase(rows_.begin() + (current_ - 1));
        if (current_ > rowCount()) current_ = rowCount();
    }
    refreshMode_ = RefreshMode::FromPage;
    refreshPage();
    afterUpdateCommand();
}

void BrowseEngine::handle(PostedEvent e) {
    switch (e) {
    case PostedEvent::NewSelection:
        newSelection(false);
        break;
    case PostedEvent::ScrollTop:
        processScroll(ScrollRequest::Top);
        break;
    case PostedEvent::ScrollBottom:
        processScroll(ScrollRequest::Bottom);
        break;
    case PostedEvent::CloseWindow:
        break; // the window closes itself
    }
}

} // namespace tarvel
