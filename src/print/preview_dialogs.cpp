/*
 * Builds the two windows and settles a number still being typed before a caller reads it. Each
 * constructor sets ranges before values, lays out the controls and connects the buttons. On
 * closing, accept() in one window and done() in the other interpret the text first and then hand
 * over to QDialog, which announces the result. The getters read the boxes directly, so no second
 * copy of a value has to be kept in step.
 */
#include "print/preview_dialogs.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "print/preview_widgets.h"

namespace tarvel {

namespace {

constexpr int kPagesMin = 1;
constexpr int kPagesMax = 10;

void setHint(QWidget* widget, const QString& hint) {
    widget->setToolTip(hint);
    widget->setStatusTip(hint);
}

} // namespace

JumpWindow::JumpWindow(int current, int count, QWidget* parent)
    : QDialog(parent), page_(new RangeSpinBox(5)), ok_(new QPushButton(QStringLiteral("OK"))),
      cancel_(new QPushButton(QStringLiteral("Cancel"))) {
    setWindowTitle(QStringLiteral("Jump to a Report Page"));
    // The range goes first because setValue() clamps to the range in force, and a new spin box
    // ends at 99. A count of 0 still gives the valid range 1 to 1.
    page_->setRange(1, std::max(1, count));
    page_->setValue(current);
    setHint(page_, QStringLiteral("Select a page of the report"));
    setHint(ok_, QStringLiteral("Jump to the selected page"));
    setHint(cancel_, QStringLiteral("Cancel this selection"));
    ok_->setDefault(true);

    auto* prompt = new QLabel(QStringLiteral("&Page:"));
    prompt->setBuddy(page_);
    auto* field = new QHBoxLayout;
    field->addWidget(prompt);
    field->addWidget(page_);
    field->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(field);
    layout->addLayout(buttons);

    connect(ok_, &QPushButton::clicked, this, &JumpWindow::accept);
    connect(cancel_, &QPushButton::clicked, this, &JumpWindow::reject);
    page_->selectAll();
}

int JumpWindow::page() const {
    return page_->value();
}

void JumpWindow::accept() {
    // A number still being typed counts, corrected into the range.
    page_->interpretText();
    // QDialog::accept() emits finished, so the box must hold its final value by now: with 12
    // pages, a typed 40 already reads 12.
    QDialog::accept();
}

DisplayWindow::DisplayWindow(int across, int down, QWidget* parent)
    : QDialog(parent), across_(new RangeSpinBox(2)), down_(new RangeSpinBox(2)),
      ok_(new QPushButton(QStringLiteral("OK"))) {
    setWindowTitle(QStringLiteral("Change the Report Display"));
    for (RangeSpinBox* box : {across_, down_})
        box->setRange(kPagesMin, kPagesMax);
    across_->setValue(across);
    down_->setValue(down);
    ok_->setDefault(true);

    auto* group = new QGroupBox(QStringLiteral("Pages Displayed"));
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("Across"), across_);
    form->addRow(QStringLiteral("Down"), down_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    connect(ok_, &QPushButton::clicked, this, &DisplayWindow::accept);
}

int DisplayWindow::across() const {
    return across_->value();
}
int DisplayWindow::down() const {
    return down_->value();
}

// OK, Escape and the title bar's close button all pass through done(), so typed numbers are
// committed here rather than in accept(). QDialog::done() comes last because it emits finished,
// whose receivers may read across() and down().
void DisplayWindow::done(int result) {
    across_->interpretText();
    down_->interpretText();
    QDialog::done(result);
}

} // namespace tarvel
