// A registry for a test: a temporary folder, a presenter that records every message box and
// answers it, the warnings catalogue on that presenter, and a session over the folder (its
// buffers, files and use counters), the way the program makes one for a breed selection.
#pragma once

#include <memory>
#include <vector>

#include "records/session.h"
#include "shell/core/warnings.h"
#include "shell/recording_presenter.h"
#include "support/fixture.h"

namespace tarvel::test {

struct Registry {
    TempDir dir;
    tarvel::testing::RecordingPresenter presenter;
    Warnings warnings{presenter};
    std::unique_ptr<Session> session =
        std::make_unique<Session>(warnings, dir.path(), kTestPassword);

    // Writes the file of `Rec` into the folder, holding `records` in this order.
    template <class Rec> void write(const std::vector<Rec>& records) const {
        writeStore<Rec>(dir.path(), records);
    }
};

} // namespace tarvel::test
