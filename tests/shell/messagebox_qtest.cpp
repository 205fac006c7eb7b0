// The Qt presenter: the QMessageBox it shows, the answer it returns, and the program stop.
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <functional>

#include "shell/messagebox.h"
#include "shell/translations.h"

using namespace tarvel;

namespace {

// Runs `act` on the modal message box once it is up.
void whenBoxShown(std::function<void(QMessageBox*)> act) {
    // The box runs its own event loop inside show() or halt(), so the caller is blocked while it
    // is up. This must therefore be called first; the timer looks every 10 ms and keeps looking
    // until the active modal widget is a QMessageBox.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped before `act` runs, so that events handled inside `act` cannot fire the timer
            // and answer twice. deleteLater() and not delete, because this lambda belongs to a
            // connection of the timer that is still emitting.
            timer->stop();
            timer->deleteLater();
            act(mb);
        }
    });
    timer->start();
}

// A copy of what the box showed, taken while it was up, so that the comparisons can run after
// show() has returned without touching the box.
struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

Seen look(QMessageBox* mb) {
    // QMessageBox hands out its default button as a widget; standardButton() turns it back into
    // the enum value that can be compared and printed.
    return {mb->windowTitle(), mb->text(), mb->icon(), mb->standardButtons(),
            mb->standardButton(mb->defaultButton())};
}

// The child process of haltEndsTheProcess: halts, answering the box with OK.
int haltChild(int argc, char** argv) {
    QApplication app(argc, argv);
    whenBoxShown([](QMessageBox* mb) {
        const Seen s = look(mb);
        // The five fields come out in the order title, text, icon, buttons, default;
        // haltEndsTheProcess compares the whole string, so both places must change together.
        std::printf("box[%s|%s|%d|%d|%d]", qPrintable(s.title), qPrintable(s.text), int(s.icon),
                    int(s.buttons.toInt()), int(s.defaultButton));
        mb->button(QMessageBox::Ok)->click();
    });
    std::printf("before "); // unflushed: the stop must flush it
    QtPresenter().halt("Disk Error");
}

} // namespace

// Answers come from inside the box's event loop: a test arms whenBoxShown() and then calls the
// presenter, which returns once the click, key or close has ended the box.
class MessageBoxTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheBoxAndReturnsThePressedButton_data();
    void showsTheBoxAndReturnsThePressedButton();
    void escapeAnswersWithTheEscapeButton_data();
    void escapeAnswersWithTheEscapeButton();
    void haltEndsTheProcess();
    void buttonsStayEnglishUnderQtsRussianTranslations();
};

void MessageBoxTest::showsTheBoxAndReturnsThePressedButton_data() {
    // The first four columns are in the presenter's own codes, the last four hold what Qt must
    // show for them. Button codes are bits that add up: 1 OK, 2 Yes, 4 No, 16 Retry, 64 Cancel.
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("qtIcon");
    QTest::addColumn<int>("qtButtons");
    QTest::addColumn<int>("qtDefault");
    QTest::addColumn<int>("qtPress");
    using M = QMessageBox;
    QTest::newRow("ok") << int(BoxIcon::Exclamation) << 1 << 1 << 1 << int(M::Warning) << int(M::Ok)
                        << int(M::Ok) << int(M::Ok);
    QTest::newRow("yes no, No pressed") << int(BoxIcon::Question) << 6 << 2 << 4 << int(M::Question)
                                        << int(M::Yes | M::No) << int(M::Yes) << int(M::No);
    // 70 = 2 + 4 + 64, so Yes, No and Cancel; the default is 64 (Cancel) but 2 (Yes) is pressed,
    // which shows that the pressed button is returned and not the default.
    QTest::newRow("yes no cancel, Yes pressed")
        << int(BoxIcon::Exclamation) << 70 << 64 << 2 << int(M::Warning)
        << int(M::Yes | M::No | M::Cancel) << int(M::Cancel) << int(M::Yes);
    QTest::newRow("retry cancel, Retry pressed")
        << int(BoxIcon::Exclamation) << 80 << 64 << 16 << int(M::Warning)
        << int(M::Retry | M::Cancel) << int(M::Cancel) << int(M::Retry);
    QTest::newRow("ok cancel, Cancel pressed")
        << int(BoxIcon::Question) << 65 << 64 << 64 << int(M::Question) << int(M::Ok | M::Cancel)
        << int(M::Cancel) << int(M::Cancel);
    QTest::newRow("stop") << int(BoxIcon::Stop) << 1 << 1 << 1 << int(M::Critical) << int(M::Ok)
                          << int(M::Ok) << int(M::Ok);
}

void MessageBoxTest::showsTheBoxAndReturnsThePressedButton() {
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, press);
    QFETCH(int, qtIcon);
    QFETCH(int, qtButtons);
    QFETCH(int, qtDefault);
    QFETCH(int, qtPress);
    Seen seen;
    // Capturing by reference is sound here because show() does not return before the box has been
    // answered, so `seen` and `qtPress` outlive the call.
    whenBoxShown([&](QMessageBox* mb) {
        seen = look(mb);
        mb->button(QMessageBox::StandardButton(qtPress))->click();
    });
    // The double space in the text checks that the presenter passes it on without collapsing
    // blanks.
    const MessageBox box{"Порода", "Текст  с двумя пробелами.", BoxIcon(icon), buttons,
                         defaultButton};
    QCOMPARE(QtPresenter().show(box), press);
    QCOMPARE(seen.title, QString("Порода"));
    QCOMPARE(seen.text, QString("Текст  с двумя пробелами."));
    QCOMPARE(int(seen.icon), qtIcon);
    QCOMPARE(int(seen.buttons.toInt()), qtButtons);
    QCOMPARE(int(seen.defaultButton), qtDefault);
}

void MessageBoxTest::escapeAnswersWithTheEscapeButton_data() {
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("byClose"); // the window's close control instead of Escape
    // The answer follows the buttons, not the default: for 6 (Yes and No) with default 2 Escape
    // gives 4, No; for 70 with default 4 it gives 64, since Cancel goes before No. A lone OK
    // answers 1.
    QTest::newRow("ok") << 1 << 1 << 1 << false;
    QTest::newRow("yes no") << 6 << 2 << 4 << false;
    QTest::newRow("yes no cancel") << 70 << 4 << 64 << false;
    QTest::newRow("ok cancel") << 65 << 64 << 64 << false;
    QTest::newRow("retry cancel") << 80 << 64 << 64 << false;
    QTest::newRow("yes no, closed") << 6 << 2 << 4 << true;
    QTest::newRow("ok, closed") << 1 << 1 << 1 << true;
}

void MessageBoxTest::escapeAnswersWithTheEscapeButton() {
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, answer);
    QFETCH(bool, byClose);
    whenBoxShown([byClose](QMessageBox* mb) {
        if (byClose)
            mb->close();
        else
            QTest::keyClick(mb, Qt::Key_Escape);
    });
    QCOMPARE(QtPresenter().show({"", "x", BoxIcon::Question, buttons, defaultButton}), answer);
}

void MessageBoxTest::haltEndsTheProcess() {
    QProcess child;
    // The stop ends the whole process, so it is tried in a second run of this same executable,
    // which main() sends to haltChild().
    child.start(QCoreApplication::applicationFilePath(), {"--halt-child"});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    // arg() replaces every occurrence of a marker, so %2 stands for both the button set and the
    // default: OK is the only button and the default one. "before " in front proves that output
    // buffered before the stop is not lost.
    QCOMPARE(out, QString("before box[Halt|Disk Error|%1|%2|%2]")
                      .arg(int(QMessageBox::Critical))
                      .arg(int(QMessageBox::Ok)));
}

// Qt's own texts turn Russian, the warnings' buttons keep the English of the rest of the box
// (and their mnemonics).
void MessageBoxTest::buttonsStayEnglishUnderQtsRussianTranslations() {
    QTranslator* russian = installQtTranslations();
    QVERIFY2(russian, "Qt's Russian translations (qt6-translations-l10n) are not installed");
    // A plain Qt button box serves as the control: unless its texts turn Russian, English buttons
    // in the message box would prove nothing.
    QDialogButtonBox own(QDialogButtonBox::Cancel | QDialogButtonBox::Yes);
    QCOMPARE(own.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    QCOMPARE(own.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Да"));
    QStringList texts;
    whenBoxShown([&](QMessageBox* mb) {
        for (QAbstractButton* b : mb->buttons())
            texts << b->text();
        mb->button(QMessageBox::No)->click();
    });
    QCOMPARE(
        QtPresenter().show({"Update Cancelled", "Do you want to save the changes to this record?",
                            BoxIcon::Question, 2 + 4 + 64, 4}),
        4);
    // The order of the buttons depends on the platform's layout, so the texts are sorted before
    // comparing; '&' sorts before the letters, which puts "Cancel" last.
    texts.sort();
    QCOMPARE(texts, QStringList({"&No", "&Yes", "Cancel"}));
    // Retry gets a box of its own, as the first one has no such button; 16 alone makes
    // buttons()[0] the only entry.
    whenBoxShown([&](QMessageBox* mb) {
        texts = {mb->buttons()[0]->text()};
        mb->button(QMessageBox::Retry)->click();
    });
    QCOMPARE(QtPresenter().show({"", "x", BoxIcon::Exclamation, 16, 16}), 16);
    QCOMPARE(texts, QStringList({"Retry"}));
    // The translator is installed in the application, so it is taken out again to leave Qt's texts
    // as they were before this test.
    QCoreApplication::removeTranslator(russian);
    delete russian;
}

int main(int argc, char** argv) {
    // Checked before QtTest sees the arguments, since it would reject the unknown option; this
    // branch is why the file has its own main(). Passing 1 for argc hides the option from the
    // child's QApplication too.
    if (argc > 1 && std::strcmp(argv[1], "--halt-child") == 0) return haltChild(1, argv);
    QApplication app(argc, argv);
    MessageBoxTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "messagebox_qtest.moc"
