// The window "Анализ родословной" for one dog, and the window "Пробная вязка" for the puppies
// of two: Wright's F over all generations and over 4, 6 and 8, the pedigree's completeness,
// the common ancestors of the two parents, and a tree of 4 to 6 generations in which every
// ancestor standing in it more than once has a colour of its own. Printable.
#pragma once

#include <QWidget>

#include <memory>

#include "analysis/kinship.h"
#include "browse/lists/analysislists.h"
#include "browse/windows/analysisdata.h"
#include "browse/windows/listwindow.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace tarvel {

class EmbeddedList;
class PedigreeTreeView;

// The analysis of the dog in the session's DOGS buffer, over `caller` (window-modal to it);
// returns at once, `done` runs when the window has closed (G_Response cancelled). Opens DOGS
// and PORODA through the session's use counters for as long as it runs. A dog that is not in
// DOGS, or is in or below a loop of parents, gets a message instead of the window.
void pedigreeAnalysis(Session& session, QWidget* caller, Done done);
// The test mating of the dogs numbered `sireId` and `damId`, the same way.
void testMating(Session& session, QWidget* caller, int64_t sireId, int64_t damId, Done done);

class PedigreeAnalysisWindow : public QWidget {
    Q_OBJECT
public:
    // A dog's analysis (dam == kNone with `dog` set) or a test mating (sire and dam set).
    struct Subject {
        int32_t dog = analysis::kNone;
        int32_t sire = analysis::kNone, dam = analysis::kNone;
        QString breedLine; // "Порода: ..."
    };
    PedigreeAnalysisWindow(Session& session, QWidget* caller,
                           std::shared_ptr<const analysis::Registry> reg, Subject subject,
                           Done done);
    ~PedigreeAnalysisWindow() override;

    const AnalysisSummary& summary() const { return summary_; }
    QLabel* figuresLabel() const { return figures_; }
    QLabel* completenessLabel() const { return completeness_; }
    // A test mating: the parents' progeny figures (null for a dog's analysis).
    QLabel* progenyLabel() const { return progeny_; }
    QComboBox* treeGenerationsBox() const { return treeGenerations_; }
    QComboBox* tableDepthBox() const { return tableDepth_; }
    PedigreeTreeView* treeView() const { return tree_; }
    // The common ancestors, a list on the paging engine.
    EmbeddedList* ancestorTable() const { return table_; }
    QPushButton* printButton() const { return print_; }
    QPushButton* closeButton() const { return close_; }

    // The window's own figures in the form the window and its page show them.
    static QString figuresText(const AnalysisSummary& s);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void rebuild();

    Session& s_;
    std::shared_ptr<const analysis::Registry> reg_;
    std::unique_ptr<analysis::Analyst> analyst_;
    Subject subject_;
    Done done_;
    AnalysisSummary summary_;
    QLabel* header_ = nullptr;
    QLabel* figures_ = nullptr;
    QLabel* completeness_ = nullptr;
    QLabel* progeny_ = nullptr;
    std::vector<QString> progenyLines_;
    QComboBox* treeGenerations_ = nullptr;
    QComboBox* tableDepth_ = nullptr;
    PedigreeTreeView* tree_ = nullptr;
    AncestorList ancestors_;
    EmbeddedList* table_ = nullptr;
    QScrollArea* treeScroll_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* close_ = nullptr;
    bool printing_ = false;
    bool ended_ = false;
};

} // namespace tarvel
