// A paging engine over a list of rows held in memory (the analysis, progeny and search
// windows' lists), driven without Qt: a session with a recording presenter, empty hooks and
// the fake list control.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browse/engine/engine.h"
#include "browse/fake_control.h"
#include "shell/core/warnings.h"
#include "shell/recording_presenter.h"

namespace tarvel::test {

struct MemoryListHarness {
    tarvel::testing::RecordingPresenter presenter;
    Warnings warnings{presenter};
    Session session{warnings};
    ListHooks hooks;
    FakeControl control;
    std::unique_ptr<BrowseEngine> engine;

    void start(View& view, const ListDecl& decl) {
        engine = std::make_unique<BrowseEngine>(session, view, control, decl, hooks);
        engine->refreshWindow();
        control.drain(*engine);
    }
    void scroll(ScrollRequest r) {
        engine->processScroll(r);
        control.drain(*engine);
    }
    // The texts of cell `c` of every row of the page.
    std::vector<std::string> column(size_t c) const {
        std::vector<std::string> out;
        for (const Row& r : engine->rows())
            out.push_back(r.cells[c]);
        return out;
    }
};

} // namespace tarvel::test
