#include "browse/windows/dogsearch.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "browse/windows/dogbrowse.h"
#include "browse/windows/embeddedlist.h"
#include "browse/windows/pedigreeanalysis.h"
#include "print/rodoslovnaya.h"
#include "records/codec.h"
#include "shell/dialogunits.h"

namespace tarvel {

namespace {

// The files the search reads, in the order it opens and closes them.
constexpr std::initializer_list<FileId> kFiles = {FileId::DOGS, FileId::PORODA};

std::vector<ListColumn> columns() {
    auto col = [](const char* title, int width, Qt::Alignment align = Qt::AlignLeft) {
        return listColumn(QString::fromUtf8(title), width, align);
    };
    return {col("Порода", 110), col("Кличка", 80), col("Номер", 30, Qt::AlignRight),
            col("Пол", 40),     col("Рожд.", 52),  col("Владелец", 80)};
}

} // namespace

DogSearchProcedures defaultDogSearchProcedures() {
    DogSearchProcedures p;
    p.dogList = [](Session& s, QWidget* caller, int64_t row, Done done) {
        auto* list = new DogBrowse(s, caller, std::move(done));
        list->highlightDog(row);
    };
    p.rodoslovnaya = [](Session& s, QWidget* caller, Done done) {
        Rodoslovnaya(s, caller, std::move(done));
    };
    p.analysis = [](Session& s, QWidget* caller, Done done) {
        pedigreeAnalysis(s, caller, std::move(done));
    };
    return p;
}

DogSearchProcedures& dogSearchProcedures() {
    static DogSearchProcedures procedures = defaultDogSearchProcedures();
    return procedures;
}

void dogSearch(Session& s, QWidget* caller, Done done) {
    // The request is taken over and both globals cleared, as every procedure does.
    s.g.request = 0;
    s.g.response = 0;
    s.open(kFiles);
    new DogSearchWindow(s, caller, std::move(done));
}

DogSearchWindow::DogSearchWindow(Session& session, QWidget* caller, Done done)
    : QWidget(caller, Qt::Window), s_(session), done_(std::move(done)),
      texts_(&session.file(FileId::PORODA)), found_(session) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(caller ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("Поиск собаки"));
    const DialogUnits du(font());

    auto* findLabel = new QLabel(QStringLiteral("&Найти:"), this);
    entry_ = new QLineEdit(this);
    entry_->setPlaceholderText(QStringLiteral("кличка, фамилия владельца, город или номер"));
    entry_->setAccessibleName(QStringLiteral("Найти собаку"));
    entry_->setClearButtonEnabled(true);
    findLabel->setBuddy(entry_);
    results_ = new EmbeddedList(session, this);
    results_->list()->setColumns(columns());
    results_->list()->setAccessibleName(QStringLiteral("Найденные собаки"));
    results_->list()->setMinimumSize(du.toPixels(QSize(400, 120)));
    status_ = new QLabel(this);
    status_->setFrameShape(QFrame::StyledPanel);
    list_ = new QPushButton(QStringLiteral("&Список собак"), this);
    pedigree_ = new QPushButton(QStringLiteral("&Родословная"), this);
    analysis_ = new QPushButton(QStringLiteral("&Анализ родословной"), this);
    close_ = new QPushButton(QStringLiteral("&Закрыть"), this);
    list_->setToolTip(QStringLiteral("Список собак породы этой собаки, с нею выделенной (Enter)"));

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(findLabel);
    top->addWidget(entry_, 1);
    layout->addLayout(top);
    layout->addWidget(results_, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {list_, pedigree_, analysis_})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    layout->addWidget(status_);
    setTabOrder(entry_, results_->list());
    resize(du.toPixels(QSize(430, 230)));

    // Every keystroke is a new search, answered before the next paint.
    connect(entry_, &QLineEdit::textChanged, this, [this] { search(); });
    connect(entry_, &QLineEdit::returnPressed, list_, &QPushButton::click);
    entry_->installEventFilter(this);
    results_->list()->installEventFilter(this);
    results_->list()->onKey = [this](ListKey key, uint8_t) {
        if (key == ListKey::DoubleClick) list_->click();
    };
    connect(list_, &QPushButton::clicked, this, [this] {
        callForDog([this](QWidget* caller, int64_t row, Done done) {
            dogSearchProcedures().dogList(s_, caller, row, std::move(done));
        });
    });
    connect(pedigree_, &QPushButton::clicked, this, [this] {
        callForDog([this](QWidget* caller, int64_t, Done done) {
            dogSearchProcedures().rodoslovnaya(s_, caller, std::move(done));
        });
    });
    connect(analysis_, &QPushButton::clicked, this, [this] {
        callForDog([this](QWidget* caller, int64_t, Done done) {
            dogSearchProcedures().analysis(s_, caller, std::move(done));
        });
    });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);

    search();
    show();
    entry_->setFocus(Qt::OtherFocusReason);
}

DogSearchWindow::~DogSearchWindow() = default;

void DogSearchWindow::search() {
    if (unreadable_) return;
    const std::string text = entry_->text().toStdString();
    analysis::FindOutcome out;
    if (analysis::findDogs(s_.file(FileId::DOGS), text, kShown, out) != kOk) {
        // The records or the index cannot be read: said once, and the window goes back to
        // the one below, as the warning says, instead of saying it again at every key.
        unreadable_ = true;
        s_.warn(kRecordRetrievalWarning, "DOGS");
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    std::vector<FoundRow> rows;
    rows.reserve(out.dogs.size());
    for (const auto& d : out.dogs) {
        const analysis::FoundText t = texts_.of(d.dog);
        rows.push_back({d.row, t.breed, t.name, t.number, t.sex, t.born, t.owner});
    }
    more_ = out.more;
    found_.setRows(std::move(rows));
    results_->start(found_.view(), found_.decl());
    const size_t n = found_.rows().size();
    if (QString(entry_->text()).trimmed().isEmpty())
        status_->setText(
            QStringLiteral("Введите часть клички, фамилии владельца, города или номер собаки"));
    else if (n == 0)
        status_->setText(QStringLiteral("Ничего не найдено"));
    else if (more_)
        status_->setText(QStringLiteral("Показаны первые %1 найденных собак; уточните запрос")
                             .arg(qulonglong(n)));
    else
        status_->setText(QStringLiteral("Найдено собак: %1").arg(qulonglong(n)));
    buttonsFollow();
}

void DogSearchWindow::buttonsFollow() {
    const bool any = !found_.rows().empty();
    for (QPushButton* b : {list_, pedigree_, analysis_})
        b->setEnabled(any);
}

const FoundRow* DogSearchWindow::highlighted() {
    if (found_.rows().empty()) return nullptr;
    const BrowseEngine* e = results_->engine();
    if (e && e->currentRow() >= 1 && e->currentRow() <= e->rowCount())
        if (const FoundRow* r = found_.rowAt(e->rows()[size_t(e->currentRow() - 1)].position))
            return r;
    return &found_.rows().front();
}

void DogSearchWindow::callForDog(
    const std::function<void(QWidget* caller, int64_t row, Done)>& proc) {
    const FoundRow* found = highlighted();
    if (!found || calling_) return;
    const int64_t row = found->row;
    // What the called window may overwrite: the session's buffers and its breed globals, which
    // the window below this one (a dog list, the breed selection) still relies on.
    const DogRec dog = s_.dog;
    const PorodaRec breed = s_.poroda;
    const Globals g = s_.g;
    auto putBack = [this, dog, breed, g] {
        s_.dog = dog;
        s_.poroda = breed;
        s_.g.poroda = g.poroda;
        s_.g.porodaName = g.porodaName;
        s_.g.porodaTip = g.porodaTip;
    };
    if (s_.file(FileId::DOGS).fetchRow(row, s_.dog.bytes()) != kOk) {
        putBack();
        status_->setText(QStringLiteral("Этой собаки больше нет в файле DOGS"));
        return;
    }
    constexpr int kKeyNpor = keyOf("POR:KEY_NPOR").index;
    PorodaRec p;
    p.setNpor(s_.dog.poroda());
    if (s_.file(FileId::PORODA).fetch(kKeyNpor, p.bytes()) != kOk) {
        // A breed the file does not hold: the number alone, the name blank.
        p.clear();
        p.setNpor(s_.dog.poroda());
    }
    s_.poroda = p;
    s_.g.poroda = p.npor();
    s_.g.porodaName = std::string(p.porodaBytes());
    s_.g.porodaTip = p.tip();
    calling_ = true;
    QPointer<DogSearchWindow> self(this);
    proc(this, row, [self, putBack] {
        if (!self) return;
        putBack();
        self->calling_ = false;
        // The keyboard comes back here, as it does to a list whose called window closed.
        self->activateWindow();
        self->entry_->setFocus(Qt::OtherFocusReason);
    });
}

void DogSearchWindow::keyPressEvent(QKeyEvent* e) {
    // Escape closes the search, as it closes the lists.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool DogSearchWindow::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        // From the entry, the arrow keys go on to the list.
        if (watched == entry_ && (k->key() == Qt::Key_Down || k->key() == Qt::Key_PageDown) &&
            !found_.rows().empty()) {
            results_->list()->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (watched == results_->list() &&
            (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            list_->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void DogSearchWindow::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    if (!e->isAccepted() || ended_) return;
    ended_ = true;
    s_.close(kFiles);
    s_.g.response = kResponseCancelled;
    if (Done d = std::move(done_)) d();
}

// ---- the frame's command -------------------------------------------------------------------

std::vector<FrameCommand> searchFrameCommands(SessionFactory makeSession) {
    std::vector<FrameCommand> commands;
    commands.push_back(
        {QStringLiteral("&Поиск собаки ..."),
         QStringLiteral("Найти собаку любой породы по кличке, владельцу, городу или номеру"),
         QKeySequence(Qt::CTRL | Qt::Key_F), [makeSession](QWidget* frame) {
             // A session of its own, as a breed selection has; it goes when the window has.
             std::shared_ptr<Session> s(makeSession().release());
             s->clearBuffers();
             dogSearch(*s, frame,
                       [s]() mutable { QTimer::singleShot(0, [keep = std::move(s)] {}); });
         }});
    return commands;
}

} // namespace tarvel
