#include "browse/windows/breedyears.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "analysis/inbreeding.h"
#include "browse/windows/analysisdata.h"
#include "browse/windows/embeddedlist.h"
#include "shell/core/warnings.h"
#include "shell/dialogunits.h"

namespace tarvel {

using namespace tarvel::analysis;

namespace {

constexpr std::initializer_list<FileId> kFiles = {FileId::DOGS, FileId::PORODA};

} // namespace

void breedYears(Session& s, QWidget* caller, int64_t breed, Done done) {
    s.g.request = 0;
    s.g.response = 0;
    s.open(kFiles);
    auto reg = sharedRegistry(s.file(FileId::DOGS));
    if (!reg) {
        s.warn(kRecordRetrievalWarning, "DOGS");
        s.close(kFiles);
        s.g.response = kResponseCancelled;
        if (done) done();
        return;
    }
    new BreedYearsWindow(s, caller, std::move(reg), breed, std::move(done));
}

BreedYearsChart::BreedYearsChart(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void BreedYearsChart::setYears(std::vector<YearAverage> years) {
    years_ = std::move(years);
    update();
}

QSize BreedYearsChart::sizeHint() const {
    return {fontMetrics().averageCharWidth() * 80, fontMetrics().height() * 14};
}

void BreedYearsChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    const QRect area = rect().adjusted(fm.horizontalAdvance(QStringLiteral("00 %")) + 12,
                                       fm.height(), -8, -2 * fm.height());
    std::vector<const YearAverage*> shown;
    for (const YearAverage& y : years_)
        if (y.year != 0) shown.push_back(&y);
    if (shown.empty() || area.width() <= 0 || area.height() <= 0) {
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Нет собак с известной датой рождения"));
        return;
    }
    double top = 0.05;
    for (const YearAverage* y : shown)
        top = std::max(top, y->maxF);
    top = std::ceil(top * 20) / 20; // a whole 5 %
    // The scale: a line every 5 %, or every 10 % above 50 %.
    const double step = top > 0.5 ? 0.1 : 0.05;
    p.setPen(QColor(210, 210, 210));
    for (double v = 0; v <= top + 1e-9; v += step) {
        const int y = area.bottom() - int(v / top * area.height());
        p.drawLine(area.left(), y, area.right(), y);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(QRect(0, y - fm.height() / 2, area.left() - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("%1 %").arg(int(v * 100 + 0.5)));
        p.setPen(QColor(210, 210, 210));
    }
    const double slot = double(area.width()) / double(shown.size());
    const int labelEvery =
        std::max(1, int(fm.horizontalAdvance(QStringLiteral("0000 ")) / slot) + 1);
    for (size_t k = 0; k < shown.size(); ++k) {
        const YearAverage& y = *shown[k];
        const double x = area.left() + slot * double(k);
        const int h = int(y.meanF / top * area.height());
        p.fillRect(QRectF(x + slot * 0.15, area.bottom() - h, slot * 0.7, h), QColor(70, 120, 190));
        const int hm = int(y.maxF / top * area.height());
        p.setPen(QPen(QColor(200, 60, 60), 2));
        p.drawLine(QPointF(x + slot * 0.15, area.bottom() - hm),
                   QPointF(x + slot * 0.85, area.bottom() - hm));
        if (int(k) % labelEvery == 0) {
            p.setPen(palette().color(QPalette::Text));
            p.drawText(QRectF(x - slot * 2, area.bottom() + 2, slot * 5, fm.height()),
                       Qt::AlignHCenter | Qt::AlignTop, QString::number(y.year));
        }
    }
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRect(area.left(), area.bottom() + fm.height() + 2, area.width(), fm.height()),
               Qt::AlignLeft,
               QStringLiteral("Синие столбцы — средний F собак года рождения, красные черты — "
                              "наибольший F"));
}

BreedYearsWindow::BreedYearsWindow(Session& session, QWidget* caller,
                                   std::shared_ptr<const Registry> reg, int64_t breed, Done done)
    : QWidget(caller, Qt::Window), s_(session), reg_(std::move(reg)), done_(std::move(done)),
      years_(session) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(caller ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("Средний F породы по годам"));
    const PedigreeGraph& g = reg_->graph();
    f_ = inbreedingAll(g.orderedSires(), g.orderedDams());

    // The breeds of PORODA, and any breed number that dogs carry without a record there.
    breedBox_ = new QComboBox(this);
    std::set<int64_t> listed;
    PorodaRec r;
    s_.file(FileId::PORODA).readAll([&](std::span<const uint8_t> rec) {
        std::copy(rec.begin(), rec.end(), r.data());
        if (listed.insert(r.npor()).second)
            breedBox_->addItem(
                QStringLiteral("%1  %2").arg(r.npor()).arg(QString::fromStdString(r.poroda())),
                qlonglong(r.npor()));
        return true;
    });
    std::set<int64_t> unlisted;
    for (int32_t v = 0; v < reg_->size(); ++v)
        if (!listed.count(reg_->dog(v).breed)) unlisted.insert(reg_->dog(v).breed);
    for (int64_t b : unlisted)
        breedBox_->addItem(QStringLiteral("%1  (нет в справочнике пород)").arg(b), qlonglong(b));
    const int at = breedBox_->findData(qlonglong(breed));
    if (at >= 0) breedBox_->setCurrentIndex(at);

    auto* breedLabel = new QLabel(QStringLiteral("&Порода:"), this);
    breedLabel->setBuddy(breedBox_);
    chart_ = new BreedYearsChart(this);
    table_ = new EmbeddedList(s_, this);
    table_->list()->setColumns({
        listColumn(QStringLiteral("Год рождения"), 56),
        listColumn(QStringLiteral("Собак"), 36, Qt::AlignRight),
        listColumn(QStringLiteral("Средний F"), 44, Qt::AlignRight),
        listColumn(QStringLiteral("Наибольший F"), 50, Qt::AlignRight),
        listColumn(QStringLiteral("С F > 0"), 36, Qt::AlignRight),
    });
    summary_ = new QLabel(this);
    summary_->setTextFormat(Qt::PlainText);
    close_ = new QPushButton(QStringLiteral("&Закрыть"), this);

    auto* top = new QHBoxLayout;
    top->addWidget(breedLabel);
    top->addWidget(breedBox_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(summary_);
    auto* middle = new QHBoxLayout;
    middle->addWidget(table_, 4);
    middle->addWidget(chart_, 5);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);

    connect(breedBox_, &QComboBox::currentIndexChanged, this, [this] { showBreed(); });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    showBreed();
    resize(DialogUnits(font()).toPixels(QSize(520, 260)));
    show();
}

int64_t BreedYearsWindow::breed() const {
    return breedBox_->currentData().toLongLong();
}

void BreedYearsWindow::showBreed() {
    const int64_t b = breedBox_->count() ? breed() : -1;
    std::vector<YearAverage> years =
        b >= 0 ? averagesByYear(*reg_, f_, int32_t(b)) : std::vector<YearAverage>{};
    int64_t dogs = 0, inbred = 0;
    double sum = 0;
    for (const YearAverage& y : years) {
        dogs += y.dogs;
        inbred += y.inbred;
        sum += y.meanF * double(y.dogs);
    }
    const PedigreeGraph& g = reg_->graph();
    summary_->setText(QStringLiteral("Собак: %1, из них с F > 0: %2; средний F породы: %3%4")
                          .arg(dogs)
                          .arg(inbred)
                          .arg(percentText(dogs ? sum / double(dogs) : 0.0))
                          .arg(g.ordered() < g.size()
                                   ? QStringLiteral(" (собаки из петель в родословной не учтены)")
                                   : QString()));
    std::vector<YearRow> rows;
    for (const YearAverage& y : years)
        rows.push_back({y.year, y.dogs, y.meanF, y.maxF, y.inbred});
    years_.setRows(std::move(rows));
    table_->start(years_.view(), years_.decl());
    chart_->setYears(std::move(years));
}

void BreedYearsWindow::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    if (!e->isAccepted() || ended_) return;
    ended_ = true;
    s_.close(kFiles);
    s_.g.response = kResponseCancelled;
    if (Done d = std::move(done_)) d();
}

} // namespace tarvel
