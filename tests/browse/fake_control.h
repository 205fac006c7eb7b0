// A list control double for the engine: a fixed number of visible rows, a highlight, a thumb,
// and a queue of posted events that the test drains.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "browse/engine/engine.h"

namespace tarvel::test {

class FakeControl : public ListControl {
public:
    int visible = 5;
    int highlight = 0;
    bool scrollBar = false;
    int thumbPos = 0;
    // The rows the engine showed last (its own page) and how often it showed rows.
    const std::vector<Row>* shown = nullptr;
    int showCount = 0;
    std::deque<PostedEvent> posted;
    std::vector<std::string> popups;
    int popupAnswer = 0;
    int focusCount = 0;
    int waitCursorOn = 0;

    int visibleItemCount() const override { return visible; }
    int highlighted() const override { return highlight; }
    void setHighlighted(int row) override { highlight = row; }
    bool scrollBarShown() const override { return scrollBar; }
    void showScrollBar(bool s) override { scrollBar = s; }
    int thumb() const override { return thumbPos; }
    void setThumb(int p) override { thumbPos = p; }
    void showRows(const std::vector<Row>& rows) override {
        shown = &rows;
        ++showCount;
    }
    void setWaitCursor(bool w) override { waitCursorOn += w ? 1 : -1; }
    int popup(const std::string& text) override {
        popups.push_back(text);
        return popupAnswer;
    }
    void focus() override { ++focusCount; }
    void post(PostedEvent e) override { posted.push_back(e); }

    // Delivers posted events to the engine until none is left (close requests are counted).
    int closeRequests = 0;
    void drain(BrowseEngine& engine) {
        while (!posted.empty()) {
            const PostedEvent e = posted.front();
            posted.pop_front();
            if (e == PostedEvent::CloseWindow)
                ++closeRequests;
            else
                engine.handle(e);
        }
    }
};

} // namespace tarvel::test
