#include "browse/windows/potomki.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "browse/windows/display.h"
#include "browse/windows/dogparent.h"
#include "browse/windows/procedures.h"
#include "shell/dialogunits.h"
#include "shell/picturebox.h"

namespace tarvel {

namespace {

const FileDef& dogsDef() {
    return fileDef(FileId::DOGS);
}

std::string padded(std::string_view raw, size_t width) {
    std::string s(raw.substr(0, width));
    s.resize(width, ' ');
    return s;
}

int64_t toNumber(const std::string& s) {
    return s.empty() ? 0 : std::stoll(s);
}

} // namespace

DescendantsLocals descendantsLocals(std::string_view pol, int64_t id) {
    DescendantsLocals l;
    l.lPol = padded(pol, 6);
    l.lId = id;
    // "КОБЕЛЬ" in Windows-1251.
    const bool male = codec::rtrim(l.lPol) == "\xCA\xCE\xC1\xC5\xCB\xDC";
    l.lSob = fieldIndex(dogsDef(), male ? "DOG:FATHER_" : "DOG:MOTHER_");
    l.lRod = male ? kParentMother : kParentFather;
    return l;
}

StoreViewSpec descendantsViewSpec(FileSet& files, const Globals& g, const DescendantsLocals& l) {
    const FileDef& def = dogsDef();
    StoreViewSpec vs;
    vs.base = FileId::DOGS;
    vs.orderKeys = {keyIndex(def, "DOG:KEY_DATAR")};
    vs.rangeComponents = {1};
    FileSet* fs = &files;
    const Globals* gp = &g;
    const DescendantsLocals* lp = &l;
    // DOG:PORODA_ = G_Poroda AND (l_sob = l_id), on the record just read.
    vs.filter = [fs, gp, lp] {
        const uint8_t* rec = fs->dog.data();
        return fs->dog.poroda() == gp->poroda &&
               field::getNumber(fileDef(FileId::DOGS).fields[size_t(lp->lSob)], rec) == lp->lId;
    };
    // The store keeps DOGS indexed on DOG:FATHER_ and DOG:MOTHER_ in the order of
    // DOG:KEY_DATAR: only that parent's offspring are read.
    vs.equalHint = [lp]() -> std::optional<std::pair<int, int64_t>> {
        return std::make_pair(lp->lSob, lp->lId);
    };
    const FileDef& oce = fileDef(FileId::OCENKA);
    vs.lookups = {{FileId::OCENKA, fieldIndex(def, "DOG:OCENKA_"), keyIndex(oce, "OCE:KEY_NOCE"),
                   fieldIndex(oce, "OCE:NOCE")}};
    return vs;
}

ListSpec descendantsListSpec(FileSet& files, Globals& g, DescendantsLocals& l) {
    const FileDef& def = dogsDef();
    ListSpec ls;
    ls.base = FileId::DOGS;
    ls.orders = {
        {keyIndex(def, "DOG:KEY_DATAR"), fieldIndex(def, "DOG:DATA_ROD"), DistributionKind::None}};
    ls.readAhead = true;
    ls.rangeField = fieldIndex(def, "DOG:PORODA_");
    Globals* gp = &g;
    ls.rangeSource = [gp] { return gp->poroda; };
    ls.setRangeSource = [gp](int64_t v) { gp->poroda = v; };

    FileSet* fs = &files;
    DescendantsLocals* lp = &l;
    ls.rowFromRecord = [fs, lp](Row& r) {
        const DogRec& d = fs->dog;
        lp->locIni = padded(ownerInitials(d.famBytes(), d.imBytes(), d.otBytes(), 30), 30);
        lp->lKl = dogParent(*fs, lp->lRod, kParentName);
        lp->lFm = dogParent(*fs, lp->lRod, kParentOwner);
        const OcenkaRec& o = fs->ocenka;
        r.cells = {displayText(lp->lKl, 20),         displayText(lp->lFm, 20),
                   displayText(d.svidBytes(), 15),   displayText(d.nameBytes(), 30),
                   displayText(d.vrkosBytes(), 12),  displayText(d.svidetBytes(), 15),
                   formatDayD5(d.dataRod()),         displayText(lp->locIni, 30),
                   displayText(o.ocenkaBytes(), 15), displayText(d.diplomBytes(), 30)};
        r.hidden.assign(kHidCount, {});
        r.hidden[kHidKl] = lp->lKl;
        r.hidden[kHidFm] = lp->lFm;
        r.hidden[kHidSvid] = d.svidBytes();
        r.hidden[kHidName] = d.nameBytes();
        r.hidden[kHidVrkos] = d.vrkosBytes();
        r.hidden[kHidSvidet] = d.svidetBytes();
        r.hidden[kHidDataRod] = std::to_string(d.dataRod());
        r.hidden[kHidIni] = lp->locIni;
        r.hidden[kHidOcenka] = o.ocenkaBytes();
        r.hidden[kHidDiplom] = d.diplomBytes();
        r.hidden[kHidId] = std::to_string(lp->lId);
        r.hidden[kHidPoroda] = std::to_string(d.poroda());
        r.hidden[kHidNoce] = std::to_string(o.noce());
    };
    ls.recordFromRow = [fs, lp](const Row& r) {
        lp->lKl = r.hidden[kHidKl];
        lp->lFm = r.hidden[kHidFm];
        lp->locIni = r.hidden[kHidIni];
        lp->lId = toNumber(r.hidden[kHidId]);
        DogRec& d = fs->dog;
        d.setSvidBytes(r.hidden[kHidSvid]);
        d.setNameBytes(r.hidden[kHidName]);
        d.setVrkosBytes(r.hidden[kHidVrkos]);
        d.setSvidetBytes(r.hidden[kHidSvidet]);
        d.setDataRod(int32_t(toNumber(r.hidden[kHidDataRod])));
        d.setDiplomBytes(r.hidden[kHidDiplom]);
        d.setPoroda(toNumber(r.hidden[kHidPoroda]));
        fs->ocenka.setOcenkaBytes(r.hidden[kHidOcenka]);
        fs->ocenka.setNoce(toNumber(r.hidden[kHidNoce]));
    };
    // A right click opens a popup whose text is empty: nothing can be chosen.
    ls.popupText = [](bool) { return std::string(); };
    return ls;
}

PotomkiWindow::PotomkiWindow(Session& session, QWidget* caller, std::string_view pol, int64_t id,
                             Done done)
    : ListWindow(session, caller, {FileId::DOGS, FileId::OCENKA}, std::move(done)),
      locals_(descendantsLocals(pol, id)) {
    setWindowTitle(QStringLiteral("Потомки"));
    QFont f = font();
    f.setFamily(QStringLiteral("Times New Roman Cyr"));
    setFont(f);

    ListSpec ls = descendantsListSpec(session, session.g, locals_);
    ls.onEmptyPage = [this] { delete_->setEnabled(false); };
    ls.onRowsPage = [this] { delete_->setEnabled(true); };
    setupEngine(descendantsViewSpec(session, session.g, locals_), std::move(ls));
    // Placement is neither restored nor saved: placementSection stays empty.
    alertDelete = true;
    locator = LocatorKind::Step;

    auto col = [](const char* title, int width, Qt::Alignment align,
                  std::optional<Qt::Alignment> titleAlign, int maxChars, int line = 1,
                  const char* group = nullptr) {
        ListColumn c;
        c.title = QString::fromUtf8(title);
        c.width = width;
        c.align = align;
        if (titleAlign) c.titleAlign = *titleAlign;
        c.maxChars = maxChars;
        c.line = line;
        if (group) c.group = QString::fromUtf8(group);
        return c;
    };
    const auto left = Qt::AlignLeft, right = Qt::AlignRight, centre = Qt::AlignHCenter;
    const std::optional<Qt::Alignment> byDefault;
    std::vector<ListColumn> cols = {
        col("Кличка", 43, left, byDefault, 20, 1, "с кем вязана"),
        col("Владелец", 80, left, byDefault, 20, 1, "с кем вязана"),
        col("Зв.", 15, right, left, 15),
        col("Кличка", 42, left, centre, 30),
        col("ВПКОС", 44, left, centre, 12),
        col("Свидет.  №", 44, left, centre, 15),
        col("рожд.", 33, left, centre, 0),
        col("Владелец", 49, left, centre, 30),
        col("Экстерьер", 39, left, centre, 15, 2),
        col("Полев. дипл.", 30, left, byDefault, 30, 2),
    };
    cols.back().rightBorder = false;
    cols.back().resizable = false;
    list_->setColumns(std::move(cols));

    auto* picture = new PictureBox(QStringLiteral("потомки.jpg"), this);
    delete_ = new QPushButton(QStringLiteral("&Удалить"), this);
    select_ = new QPushButton(QStringLiteral("&Select"), this);
    exit_ = new QPushButton(QStringLiteral("Выход"), this);
    delete_->setEnabled(false);
    if (engine().openingRequest() != kRequestSelect) {
        select_->hide();
        select_->setEnabled(false);
    }

    const DialogUnits du(font());
    list_->setMinimumSize(du.toPixels(QSize(200, 100)));
    picture->setFixedSize(du.toPixels(QSize(88, 66)));
    for (QPushButton* b : {delete_, select_, exit_})
        b->setMinimumWidth(du.toPixelsX(45));

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(du.toPixelsX(7), du.toPixelsY(7), du.toPixelsX(7), du.toPixelsY(7));
    box->setSpacing(du.toPixelsY(5));
    box->addWidget(list_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(picture);
    bottom->addStretch(1);
    for (QPushButton* b : {delete_, select_, exit_})
        bottom->addWidget(b, 0, Qt::AlignBottom);
    box->addLayout(bottom);

    connect(delete_, &QPushButton::clicked, this, [this] { deleteCommand(); });
    connect(select_, &QPushButton::clicked, this, [this] { selectAndClose(); });
    connect(exit_, &QPushButton::clicked, this, [this] { exitCancelled(); });

    resize(du.toPixels(QSize(382, 262)));
}

void PotomkiWindow::deleteCommand() {
    // No update procedure is attached: nothing is deleted and the page is read again,
    // the highlight staying on the same offspring.
    if (engine().rowCount() == 0) return;
    engine().syncRecord();
    engine().deleteCommand(nullptr);
}

void PotomkiWindow::selectAndClose() {
    engine().syncRecord();
    engine().setLocalResponse(kResponseCompleted);
    close();
}

void PotomkiWindow::keyPress(ListKey key, uint8_t ch) {
    const bool hasRows = engine().rowCount() > 0;
    if (key == ListKey::Delete && hasRows) {
        deleteCommand();
        engine().postNewSelection();
        return;
    }
    if (key == ListKey::DoubleClick && hasRows && engine().openingRequest() == kRequestSelect) {
        selectAndClose();
        return;
    }
    ListWindow::keyPress(key, ch);
}

PotomkiWindow* PotomkiWindow::open(Session& session, QWidget* caller, std::string_view pol,
                                   int64_t id, Done done) {
    auto* w = new PotomkiWindow(session, caller, pol, id, std::move(done));
    w->openWindow();
    return w;
}

void Potomki(Session& session, QWidget* caller, std::string_view pol, int64_t id, Done done) {
    PotomkiWindow::open(session, caller, pol, id, std::move(done));
}

} // namespace tarvel
