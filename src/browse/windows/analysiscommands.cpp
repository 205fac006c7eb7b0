/*
 * Connects the analysis menu entries to the windows that do the work. Each command first offers
 * its procedure to runForHighlightedDog; when that returns false, the command falls back on a new
 * session made by the factory, after a number prompt where dog numbers are needed. Every procedure
 * receives a Done callback to call when it finishes, and the session's lifetime hangs on that
 * callback, so it must not be dropped or called early.
 */
#include "browse/windows/analysiscommands.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <memory>

#include "browse/windows/breedyears.h"
#include "browse/windows/dogbrowse.h"
#include "browse/windows/doglists.h"
#include "browse/windows/pedigreeanalysis.h"

namespace tarvel {

// The constructor opens the prompt itself and returns at once; the answer arrives later through
// `accepted`. The dialog deletes itself on closing, so it must be created with new and callers
// should not keep the pointer. With an empty `second` there is no second box and secondValue is
// ignored.
DogNumberPrompt::DogNumberPrompt(QWidget* parent, const QString& title, const QString& first,
                                 const QString& second, int64_t firstValue, int64_t secondValue,
                                 std::function<void(int64_t, int64_t)> accepted)
    : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    auto* form = new QFormLayout(this);
    auto box = [&](const QString& label, int64_t value) {
        auto* b = new QSpinBox(this);
        b->setRange(1, 99999); // DOG:ID has five digits
        // Clamping happens in 64 bits, before the cast, so a large number cannot wrap in int: 0
        // becomes 1 and 123456 becomes 99999.
        b->setValue(int(std::clamp<int64_t>(value, 1, 99999)));
        form->addRow(label, b);
        return b;
    };
    first_ = box(first, firstValue);
    if (!second.isEmpty()) second_ = box(second, secondValue);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(this, &QDialog::accepted, this, [this, accepted = std::move(accepted)] {
        accepted(first_->value(), second_ ? second_->value() : 0);
    });
    first_->selectAll();
    setWindowModality(Qt::WindowModal);
    open();
}

namespace {

// Runs `proc` in a session of its own over the frame; the session goes when `proc` is done.
void inOwnSession(const SessionFactory& makeSession, QWidget* frame,
                  const std::function<void(Session&, QWidget*, Done)>& proc) {
    // The callback below shares ownership of the session, which therefore lives on after this
    // function returns, while the procedure's window is still in use.
    std::shared_ptr<Session> s(makeSession().release());
    s->clearBuffers();
    proc(*s, frame, [s]() mutable {
        // The window that called back is still closing: the session goes after it.
        QTimer::singleShot(0, [keep = std::move(s)] {});
    });
}

void analyseHighlightedDog(const SessionFactory& makeSession, QWidget* frame) {
    if (runForHighlightedDog(&pedigreeAnalysis)) return;
    new DogNumberPrompt(
        frame, QStringLiteral("Анализ родословной"), QStringLiteral("Номер собаки:"), {}, 1, 0,
        [makeSession, frame](int64_t id, int64_t) {
            inOwnSession(makeSession, frame, [id](Session& s, QWidget* caller, Done done) {
                // pedigreeAnalysis takes no number of its own, so the chosen dog is handed over in
                // the session's dog buffer.
                s.dog.setId(id);
                pedigreeAnalysis(s, caller, std::move(done));
            });
        });
}

void mateTwoDogs(const SessionFactory& makeSession, QWidget* frame) {
    // The prompt starts at the highlighted dog, as the sire or the dam by its sex.
    const auto ask = [](QWidget* over, int64_t highlighted, bool male,
                        std::function<void(int64_t, int64_t)> then) {
        new DogNumberPrompt(over, QStringLiteral("Пробная вязка"), QStringLiteral("Отец (номер):"),
                            QStringLiteral("Мать (номер):"), male ? highlighted : 1,
                            male ? 1 : highlighted, std::move(then));
    };
    const bool inList = runForHighlightedDog([ask](Session& s, QWidget* caller, Done done) {
        // Any other value of the field puts the dog in the dam's box: dog 23 gives 23 and 1 when
        // male, otherwise 1 and 23. The other parent's box starts at the lowest number.
        const bool male = s.dog.pol() == "КОБЕЛЬ";
        // Cancelling the prompt ends the call as well, so the list gets its dog back; the call
        // ends once.
        auto shared = std::make_shared<Done>(std::move(done));
        // Both ways out of the prompt hold a copy of this function, and the copies share one Done,
        // so whichever runs first uses it up for the other.
        auto end = [shared] {
            if (Done d = std::move(*shared)) {
                *shared = nullptr;
                d();
            }
        };
        auto* prompt = new DogNumberPrompt(
            caller, QStringLiteral("Пробная вязка"), QStringLiteral("Отец (номер):"),
            QStringLiteral("Мать (номер):"), male ? s.dog.id() : 1, male ? 1 : s.dog.id(),
            [&s, caller, end](int64_t sire, int64_t dam) {
                // After "ОК" the call stays open until the mating window finishes with end. The
                // session is captured by reference and must last until then.
                testMating(s, caller, sire, dam, end);
            });
        QObject::connect(prompt, &QDialog::rejected, end);
    });
    if (inList) return;
    // The session is made only once the numbers are accepted, so cancelling here leaves nothing to
    // clean up.
    ask(frame, 1, true, [makeSession, frame](int64_t sire, int64_t dam) {
        inOwnSession(makeSession, frame, [sire, dam](Session& s, QWidget* caller, Done done) {
            testMating(s, caller, sire, dam, std::move(done));
        });
    });
}

void breedAverages(const SessionFactory& makeSession, QWidget* frame) {
    // With a highlighted dog the breed comes from that list's session; the fallback has none to
    // offer and passes -1.
    if (runForHighlightedDog([](Session& s, QWidget* caller, Done done) {
            breedYears(s, caller, s.g.poroda, std::move(done));
        }))
        return;
    inOwnSession(makeSession, frame, [](Session& s, QWidget* caller, Done done) {
        breedYears(s, caller, -1, std::move(done));
    });
}

} // namespace

// Each entry keeps its own copy of the factory, because the commands run long after this function
// has returned.
std::vector<FrameCommand> analysisFrameCommands(SessionFactory makeSession) {
    std::vector<FrameCommand> commands;
    commands.push_back({QStringLiteral("&Анализ родословной ..."),
                        QStringLiteral("Инбридинг и общие предки собаки, выделенной в списке "
                                       "собак"),
                        QKeySequence(), [makeSession](QWidget* frame) {
                            analyseHighlightedDog(makeSession, frame);
                        }});
    commands.push_back({QStringLiteral("Пробная &вязка ..."),
                        QStringLiteral("Инбридинг щенков от двух собак по их номерам"),
                        QKeySequence(),
                        [makeSession](QWidget* frame) { mateTwoDogs(makeSession, frame); }});
    commands.push_back({QStringLiteral("&Средний F породы по годам ..."),
                        QStringLiteral("Средний коэффициент инбридинга собак породы по годам "
                                       "рождения"),
                        QKeySequence(),
                        [makeSession](QWidget* frame) { breedAverages(makeSession, frame); }});
    return commands;
}

} // namespace tarvel
