// Program entry: the first session's state, the frame procedure (about window, then the
// frame with its first breed selection), and exit code 0 when the frame has closed.
#include <sys/prctl.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include <thread>

#include "browse/windows/analysiscommands.h"
#include "browse/windows/breedselection.h"
#include "browse/windows/dogsearch.h"
#include "browse/windows/progenywindow.h"
#include "records/backup.h"
#include "records/session.h"
#include "records/settings.h"
#include "records/store.h"
#include "shell/core/warnings.h"
#include "shell/fonts.h"
#include "shell/frame.h"
#include "shell/help.h"
#include "shell/messagebox.h"
#include "shell/shutdown.h"
#include "shell/translations.h"

int main(int argc, char** argv) {
    // The DOGS owner password lives in this process's memory while it runs: no core dump may
    // carry it away. (Not in sanitizer builds: their leak check attaches to the process at
    // exit, which a process that cannot be dumped refuses to an ordinary user.)
#if !defined(__SANITIZE_ADDRESS__)
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    // Made before the application object so that they outlive every window, the breed
    // selections still open when the frame closes included.
    tarvel::QtPresenter presenter;
    tarvel::Warnings warnings(presenter);

    // QApplication takes only its own platform options from the command line; the program
    // reads neither the command line nor the environment.
    QApplication app(argc, argv);
    tarvel::installFontSubstitutions();
    tarvel::installQtTranslations();

    const std::string configDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();

    // The first session holds the frame's globals; its record buffers start cleared.
    tarvel::Session first(warnings);
    first.g = tarvel::Globals{};
    first.clearBuffers();

    // Placements left by earlier versions beside the settings folder move into it; a refused
    // owner password setting stops the program here, as a file that cannot be opened would.
    tarvel::moveOldPlacements(configDir);
    // A restore of a backup into this folder that was killed after it had checked everything
    // is finished before any file is opened, so that the program never sees half of one.
    tarvel::backup::finishRestores({});
    std::string password = tarvel::ownerPasswordOrStop(configDir, warnings);

    const std::string dogsPassword = password;
    const tarvel::SessionFactory sessions = tarvel::sessionFactory(warnings, std::move(password));
    tarvel::AppFrame frame(first.g, sessions, &tarvel::startBreedSelection);
    // The menu "&Анализ": each capability beside the registry's lists adds its commands.
    std::vector<tarvel::FrameCommand> commands = tarvel::analysisFrameCommands(sessions);
    for (auto& c : tarvel::searchFrameCommands(sessions))
        commands.push_back(std::move(c));
    for (auto& c : tarvel::progenyFrameCommands(sessions))
        commands.push_back(std::move(c));
    frame.setAnalysisCommands(commands);
    // F1 from any window: the help page, with the menu "&Анализ" as the frame has it.
    tarvel::installHelpKey([&frame] {
        std::vector<tarvel::MenuItem> items;
        for (const QAction* a : frame.analysisActions())
            items.emplace_back(a->text(), a->statusTip());
        return tarvel::helpPage(items);
    });
    // The breed selections are top-level windows of their own: the program ends when the
    // frame closes, whatever else is still open. The windows still open close first, each as
    // if the user closed it, innermost first. (QCoreApplication::quit would ask them all at
    // once and give up at the first that refuses: a list waiting for a window it opened.)
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&frame, &tarvel::AppFrame::closed, &app,
                     [] { tarvel::closeAllWindowsThen([] { QCoreApplication::exit(0); }); });
    frame.start();
    // The first open of DOGS in a process checks the owner password with a deliberately slow
    // hash (about a tenth of a second); later opens are answered from memory. The check is made
    // on a thread of its own once the start is under way (the event loop runs its first
    // round), while the about window waits for the user, so that the dog list opens at once.
    // Nothing is shown from it: a password that does not match is said by the list's own
    // open, as before.
    std::thread passwordAhead;
    QTimer::singleShot(0, &app, [&passwordAhead, &dogsPassword] {
        passwordAhead = std::thread([&dogsPassword] {
            tarvel::ErrorState err;
            tarvel::StoreFile dogs(tarvel::FileId::DOGS, err);
            if (dogs.open(0x20, dogsPassword) == tarvel::kOk) dogs.close();
        });
    });
    app.exec();
    if (passwordAhead.joinable()) passwordAhead.join();
    // The backups the settings ask for ("Backups=N"), once every file is closed.
    if (auto why = tarvel::backup::backupOnExit(configDir, {}, [&](const tarvel::FileDef& def) {
            return def.ownerPassword ? dogsPassword : std::string();
        }))
        QMessageBox::warning(
            nullptr, QStringLiteral("ТАРВЕЛЬ"),
            QStringLiteral("Резервная копия не записана: %1").arg(QString::fromStdString(*why)));
    return 0;
}
