// The contract between the paging engine and a list window: what the window adds to the
// engine's operations, beyond the tables of its declaration (listdecl.h).
//
// The engine calls each hook at one point of its operations and nowhere else, from the
// window's own thread, never in the middle of a read through the view. Every hook has a
// default that does nothing (sort order 1, no popup), so a list implements only what it
// needs. A hook may read and write the record buffers, but not call back into the engine's
// operations (refresh, locate, scroll): those run only from the window's events.
#pragma once

#include <string>

namespace tarvel {

class BrowseEngine;

class ListHooks {
public:
    virtual ~ListHooks() = default;

    // Select sort, step 2: the sort order (1-based) the list is to show now. An answer out
    // of range counts as 1. Called at every refresh window.
    virtual int chooseOrder() { return 1; }

    // Refresh page, last step, when the page has come out empty. The base file's record
    // buffer has just been cleared and the current row is 0; the lookups' buffers hold what
    // the last read left. The list disables what needs a record (a locator entry, a delete
    // button) and may read a record of its own into the buffers.
    virtual void emptyPage() {}

    // Refresh page, last step, when the page has rows: the current row is highlighted and
    // has been put back into the buffers (record from row).
    virtual void rowsPage() {}

    // Refresh window, after select sort has rebuilt the page when it had to and the thumb has
    // been set: the buffers hold the highlighted row (record from row) or, on an empty page,
    // what the reads since emptyPage left. `engine` tells the sort order and the page (read
    // only). Entry locators save and blank their field here.
    virtual void refreshWindow(const BrowseEngine& /*engine*/) {}

    // New selection from a right click: the popup menu's text ("|" between entries, "~"
    // before a disabled one, "-" a separator; an empty text has no entries), and the command
    // of the entry chosen (1-based; never called when none is).
    virtual std::string popupText(bool /*hasRows*/) { return {}; }
    virtual void popupCommand(int /*entry*/) {}
};

} // namespace tarvel
