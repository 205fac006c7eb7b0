// The update procedures of this edition: each reports itself as not defined and cancels.
#include "shell/core/updates.h"

#include <gtest/gtest.h>

#include "shell/core/warnings.h"
#include "shell/recording_presenter.h"

namespace tarvel {
namespace {

using testing::RecordingPresenter;

// Runs the update procedures through one shared table, calling each by pointer with a new session
// and a recording presenter. The first test lets the presenter give the box's default answer, OK,
// and expects one box, a cancelled response and no file opened. The second queues the answer 0 and
// expects the response to stay as it was. The name is also the text expected in the box, so it
// must match what the procedure reports.
struct Case {
    const char* name;
    void (*procedure)(Session&);
};
const Case kProcedures[] = {{"dogForm1", dogForm1}, {"updPoroda", updPoroda}};

TEST(UpdateProcedures, ReportNotDefinedAndCancelLeavingTheRequest) {
    for (const Case& c : kProcedures) {
        SCOPED_TRACE(c.name);
        RecordingPresenter presenter;
        Warnings warnings(presenter);
        Session session(warnings);
        session.g.request = kRequestChange; // set by the calling list
        // Starts as completed so that the change to cancelled can be seen.
        session.g.response = kResponseCompleted;
        c.procedure(session);
        ASSERT_EQ(presenter.boxes.size(), 1u);
        EXPECT_EQ(presenter.boxes[0],
                  (MessageBox{"Procedure not defined",
                              std::string("The Procedure ") + c.name + " has not been defined.",
                              BoxIcon::Exclamation, kButtonOk, kButtonOk}));
        EXPECT_EQ(session.g.response, kResponseCancelled);
        EXPECT_EQ(session.g.request, kRequestChange);
        for (int i = 0; i < kFileCount; ++i) {
            EXPECT_EQ(session.counter(FileId(i)), 0);
            EXPECT_FALSE(session.file(FileId(i)).isOpen());
        }
    }
}

TEST(UpdateProcedures, AnswerZeroChangesNothing) {
    for (const Case& c : kProcedures) {
        SCOPED_TRACE(c.name);
        RecordingPresenter presenter;
        presenter.answers = {0};
        Warnings warnings(presenter);
        Session session(warnings);
        session.g.request = kRequestInsert;
        session.g.response = kResponseCompleted;
        c.procedure(session);
        EXPECT_EQ(presenter.boxes.size(), 1u);
        EXPECT_EQ(session.g.response, kResponseCompleted);
        EXPECT_EQ(session.g.request, kRequestInsert);
    }
}

} // namespace
} // namespace tarvel
