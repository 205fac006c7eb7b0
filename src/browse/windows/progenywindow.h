// The window "Оценка по потомству": the sires of a breed (a tab for the dams) with what their
// offspring did in field trials and at shows, in any order of their figures, and for the
// highlighted one its offspring by mate and each offspring's own results (or those of the
// grandchildren). The breed's figures are read once and held while the window is open; the
// lists page through them as the other lists page through a file. Printable: the highlighted
// dog's one-page report, or the list.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "analysis/progeny.h"
#include "browse/lists/texttable.h"
#include "browse/windows/listwindow.h"
#include "print/page/progeny_page.h"
#include "print/reportprint.h"
#include "shell/frame.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPrinter;
class QPushButton;
class QSpinBox;
class QTabBar;

namespace tarvel {

class EmbeddedList;
class ReportPreview;

// Over `caller` (window-modal to it): the ranking of breed `breed` (-1: the first breed of
// PORODA) with the dog numbered `dog` highlighted when it is in it (its tab by its sex; 0:
// none). Opens DOGS, KLASS, OCENKA, VYSTAV, ISPYT and PORODA through the session's use counters
// while it runs; `done` runs when it has closed (G_Response cancelled). Returns at once.
void progenyEvaluation(Session& session, QWidget* caller, int64_t breed, int64_t dog, Done done);

// The command "Оценка по потомству" of the frame's menu "&Анализ": for the breed and the
// highlighted dog of the dog list activated last, in its session; without one, in a session of
// its own for the first breed.
std::vector<FrameCommand> progenyFrameCommands(SessionFactory makeSession);

// What the test mating of `sireId` and `damId` shows beside the puppies' F: the sire's and
// the dam's progeny figures in one line each, and those of the offspring they already have
// together. Opens DOGS, KLASS, OCENKA, VYSTAV and ISPYT through the session's use counters for
// the reading and closes them again.
std::vector<QString> matingProgeny(Session& session, int64_t sireId, int64_t damId);

using ProgenyPrintHooks = ReportPrintHooks;
ProgenyPrintHooks& progenyPrintHooks();

class ProgenyWindow : public QWidget {
    Q_OBJECT
public:
    ProgenyWindow(Session& session, QWidget* caller,
                  std::vector<std::pair<int64_t, QString>> breeds, int64_t breed, int64_t dog,
                  Done done);
    ~ProgenyWindow() override;

    QComboBox* breedBox() const { return breedBox_; }
    QSpinBox* minOffspringBox() const { return minBox_; }
    QComboBox* orderBox() const { return orderBox_; }
    QCheckBox* ascendingBox() const { return ascending_; }
    QTabBar* roleTabs() const { return tabs_; }
    EmbeddedList* rankingList() const { return ranking_; }
    EmbeddedList* groupList() const { return groups_; }
    EmbeddedList* offspringList() const { return lines_; }
    QLabel* countLabel() const { return count_; }
    QLabel* subjectLabel() const { return subject_; }
    QLabel* summaryLabel() const { return summary_; }
    QCheckBox* grandchildrenBox() const { return grand_; }
    QPushButton* printDogButton() const { return printDog_; }
    QPushButton* printListButton() const { return printList_; }
    QPushButton* closeButton() const { return close_; }

    // The ranking as shown, in its order, and the figures of the highlighted dog.
    const std::vector<analysis::ProgenyFigures>& ranking() const { return shown_; }
    const analysis::ProgenyFigures& detail() const { return detail_; }
    int64_t breed() const;
    analysis::Role role() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    analysis::ProgenyFiles files();
    // The breed's figures for the tab's role, read once per breed and role.
    const std::vector<analysis::ProgenyFigures>& breedFigures();
    // The ranking of the breed, tab, minimum and order chosen; highlights `keep` when it is in
    // it (else the first).
    void showRanking(int64_t keep);
    // The highlighted row of the ranking has changed (or may have): its detail follows.
    void followHighlight();
    void showDetail(int64_t id);
    // Says that a read failed (the file it was reading) and closes the window.
    void unreadable(const analysis::ProgenyFiles& from);
    void print(std::vector<RenderedPage> pages);
    QString breedName() const;

    Session& s_;
    Done done_;
    std::vector<std::pair<int64_t, QString>> breeds_;
    std::vector<std::pair<int64_t, QString>> grades_;
    std::vector<RankingColumn> columns_;
    std::map<std::pair<int64_t, int>, std::vector<analysis::ProgenyFigures>> cache_;
    std::vector<analysis::ProgenyFigures> shown_;
    analysis::ProgenyFigures detail_;
    // The dog whose figures the detail shows; -1 for none, kNothingShown before the first.
    static constexpr int64_t kNothingShown = INT64_MIN;
    int64_t detailId_ = kNothingShown;
    bool followPending_ = false;

    std::unique_ptr<TextTableList> rankingRows_, groupRows_, lineRows_;
    QComboBox* breedBox_ = nullptr;
    QSpinBox* minBox_ = nullptr;
    QComboBox* orderBox_ = nullptr;
    QCheckBox* ascending_ = nullptr;
    QTabBar* tabs_ = nullptr;
    EmbeddedList* ranking_ = nullptr;
    EmbeddedList* groups_ = nullptr;
    EmbeddedList* lines_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* subject_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* groupsTitle_ = nullptr;
    QCheckBox* grand_ = nullptr;
    QPushButton* printDog_ = nullptr;
    QPushButton* printList_ = nullptr;
    QPushButton* close_ = nullptr;
    bool printing_ = false;
    bool ended_ = false;
    bool unreadable_ = false; // a read failed: the window is going
};

} // namespace tarvel
