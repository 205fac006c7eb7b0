// The program's open procedure on one file, its warnings recorded instead of shown: what a
// user would see of a file that cannot be opened as it is.
#pragma once

#include <string>

#include "records/fileset.h"
#include "shell/core/warnings.h"
#include "shell/recording_presenter.h"

namespace tarvel::test {

// Opens `id` of `fs` as the program does: "open", or the stop text followed by the caption and
// text of every box shown on the way.
inline std::string openProcedure(FileSet& fs, FileId id) {
    testing::RecordingPresenter presenter;
    Warnings warnings(presenter);
    try {
        openOrCreate(fs, id, warnings);
    } catch (const ProgramStopped& s) {
        std::string out = "stop " + s.text;
        for (const auto& b : presenter.boxes)
            out += "\n" + b.caption + ": " + b.text;
        return out;
    }
    return "open";
}

} // namespace tarvel::test
