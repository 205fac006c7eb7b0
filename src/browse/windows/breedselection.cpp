#include "browse/windows/breedselection.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "browse/lists/breedlist.h"
#include "browse/windows/dogsearch.h"
#include "browse/windows/procedures.h"
#include "shell/core/updates.h"
#include "shell/dialogunits.h"
#include "shell/picturebox.h"

namespace tarvel {

namespace {

// The session is made before the window and handed to the base class, which opens PORODA
// through it; the window keeps ownership.
Session& sessionOf(const std::unique_ptr<Session>& s) {
    return *s;
}

} // namespace

BreedSelection::BreedSelection(std::unique_ptr<Session> session)
    : ListWindow(sessionOf(session), nullptr, {FileId::PORODA}, nullptr),
      owned_(std::move(session)) {
    setWindowTitle(QStringLiteral("Выбор породы"));
    Session* s = owned_.get();
    // A right click opens a popup whose text is empty: nothing can be chosen.
    setupEngine(breedList());

    alertInsert = true;
    locator = LocatorKind::Step;
    updateProcedure = [s] { updPoroda(*s); };

    ListColumn col;
    col.title = QStringLiteral("ПОРОДА");
    col.width = 30;
    col.align = Qt::AlignLeft;
    col.titleAlign = Qt::AlignHCenter;
    col.maxChars = 30;
    col.rightBorder = true;
    list_->setColumns({col});
    list_->setStatusMessage(QStringLiteral("Выбирите породу собак"));

    auto* picture = new PictureBox(QStringLiteral("Аппорт.jpg"), this);
    dogs_ = new QPushButton(QStringLiteral("Русская гончая"), this);
    exit_ = new QPushButton(QStringLiteral("&Выход"), this);
    // The insert button has no text and sits under "&Выход", which covers it; the Insert key
    // reaches its command.
    insert_ = new QPushButton(this);
    insert_->setFocusPolicy(Qt::NoFocus);
    insert_->setAccessibleName(QStringLiteral("Добавить породу")); // for a screen reader
    status_ = new QLabel(this);
    status_->setFrameShape(QFrame::StyledPanel);

    const DialogUnits du(font());
    picture->setMinimumSize(du.toPixels(QSize(120, 90)));
    list_->setMinimumSize(du.toPixels(QSize(150, 120)));

    auto* grid = new QGridLayout(this);
    grid->addWidget(picture, 0, 0, 1, 1);
    grid->addWidget(list_, 0, 1, 2, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(dogs_);
    buttons->addStretch();
    auto* exitCell = new QGridLayout;
    exitCell->addWidget(insert_, 0, 0);
    exitCell->addWidget(exit_, 0, 0);
    buttons->addLayout(exitCell);
    grid->addLayout(buttons, 1, 0);
    grid->addWidget(status_, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    exit_->raise();
    status_->setText(list_->statusMessage());

    connect(dogs_, &QPushButton::clicked, this, [this] { openDogList(); });
    connect(exit_, &QPushButton::clicked, this, [this] { exitCancelled(); });
    connect(insert_, &QPushButton::clicked, this,
            [this] { engine().insertCommand(updateProcedure); });

    resize(du.toPixels(QSize(300, 200)));

    // Ctrl+F opens the search of every breed over this window; the highlighted breed comes
    // back into the PORODA buffer afterwards.
    auto* search = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    search->setContext(Qt::WindowShortcut);
    connect(search, &QShortcut::activated, this, [this] {
        if (waitingForCall()) return;
        callProcedure([this](QWidget* caller,
                             Done done) { dogSearch(this->session(), caller, std::move(done)); },
                      [this] { engine().syncRecord(); });
    });
}

BreedSelection::~BreedSelection() {
    // The session goes with this object's members, before the base class ends the window.
    end();
}

void BreedSelection::openDogList() {
    // The whole breed record goes to the dog list: number, name and type.
    engine().syncRecord();
    callProcedure(
        [this](QWidget* caller, Done done) { dogBrowse(session(), caller, std::move(done)); },
        [this] { engine().syncRecord(); });
}

BreedSelection* startBreedSelection(std::unique_ptr<Session> session) {
    // Each breed selection has a session of its own, in place of a thread with a small stack
    // of its own: widgets live on one thread, so sessions keep the state apart instead.
    auto* w = new BreedSelection(std::move(session));
    w->show();
    return w;
}

} // namespace tarvel
