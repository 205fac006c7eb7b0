// The window "Средний F породы по годам": the average inbreeding coefficient of the dogs of
// one breed by year of birth, as a chart and a table, from F of every dog of the registry at
// full depth.
#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "analysis/findings.h"
#include "browse/lists/analysislists.h"
#include "browse/windows/listwindow.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tarvel {

class EmbeddedList;

// Over `caller` (window-modal); `breed` is the breed shown first (-1: the first breed of
// PORODA). Opens DOGS and PORODA through the session's use counters while it runs; `done`
// runs when it has closed.
void breedYears(Session& session, QWidget* caller, int64_t breed, Done done);

// The mean F of each year as bars, the highest F of the year as a mark above.
class BreedYearsChart : public QWidget {
    Q_OBJECT
public:
    explicit BreedYearsChart(QWidget* parent = nullptr);
    void setYears(std::vector<analysis::YearAverage> years);
    const std::vector<analysis::YearAverage>& years() const { return years_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::vector<analysis::YearAverage> years_;
};

class BreedYearsWindow : public QWidget {
    Q_OBJECT
public:
    BreedYearsWindow(Session& session, QWidget* caller,
                     std::shared_ptr<const analysis::Registry> reg, int64_t breed, Done done);
    QComboBox* breedBox() const { return breedBox_; }
    BreedYearsChart* chart() const { return chart_; }
    QLabel* summaryLabel() const { return summary_; }
    // The years, a list on the paging engine.
    EmbeddedList* yearTable() const { return table_; }
    QPushButton* closeButton() const { return close_; }
    // The breed shown (POR:NPOR).
    int64_t breed() const;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void showBreed();

    Session& s_;
    std::shared_ptr<const analysis::Registry> reg_;
    std::vector<double> f_; // F of every ordered node
    Done done_;
    QComboBox* breedBox_ = nullptr;
    BreedYearsChart* chart_ = nullptr;
    YearList years_;
    EmbeddedList* table_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* close_ = nullptr;
    bool ended_ = false;
};

} // namespace tarvel
