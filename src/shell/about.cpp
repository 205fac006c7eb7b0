#include "shell/about.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/picturebox.h"

namespace tarvel {

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ABOUT"));
    setWindowTitle(QStringLiteral("ТАРВЕЛЬ"));
    setFont(QFont(QStringLiteral("Arial Cyr")));

    auto* picture = new PictureBox(QStringLiteral("Киров 4.jpg"), this);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setFixedSize(320, 240);

    auto* name = new QLabel(QStringLiteral("Программа \"ТАРВЕЛЬ\""), this);
    name->setObjectName(QStringLiteral("programName"));
    auto* version = new QLabel(QStringLiteral("Версия 2.0 Д"), this);
    version->setObjectName(QStringLiteral("version"));
    for (QLabel* label : {name, version})
        label->setAlignment(Qt::AlignCenter);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addSpacing(8);
    layout->addWidget(ok_, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // OK, Escape and the close control all end in finished().
    connect(this, &QDialog::finished, this, &AboutWindow::closed);
}

void AboutWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The focus starts on the first control that takes it.
    ok_->setFocus();
}

} // namespace tarvel
