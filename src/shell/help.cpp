#include "shell/help.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace tarvel {
namespace {

QString menuText(QString text) {
    // "&&" is a literal ampersand; a single one marks the mnemonic.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text.toHtmlEscaped();
}

const char* const kKeys[][2] = {
    {"F1", "эта справка, из любого окна"},
    {"↑, ↓", "на строку вверх, вниз"},
    {"PgUp, PgDn", "на страницу вверх, вниз"},
    {"Home, End; Ctrl+PgUp, Ctrl+PgDn", "в начало, в конец списка"},
    {"буква, цифра", "поиск в списке по первым знакам; в списке собак — в поле «Найти :»"},
    {"Enter", "в поле «Найти :» — выделить первую собаку начиная с набранного"},
    {"Tab, Shift+Tab", "к следующей, предыдущей кнопке или полю"},
    {"Пробел", "нажать кнопку, на которой стоит курсор"},
    {"Alt + подчёркнутая буква", "кнопка, вкладка или меню с этой буквой"},
    {"Esc", "закрыть окно списка"},
    {"Ctrl+Tab, Ctrl+Shift+Tab", "в списке собак — на следующую, предыдущую вкладку"},
    {"Ctrl+F", "в списке собак и в выборе породы — поиск собаки во всех породах"},
    {"Ctrl+I", "в списке собак — анализ родословной выделенной собаки"},
    {"Ctrl+E", "в списке собак — оценка производителей породы по потомству"},
    {"Ctrl+P", "в окне «Report Preview» — напечатать родословную"},
    {"Insert, Delete", "добавить породу, удалить собаку: в этой версии не предусмотрено, "
                       "программа скажет об этом"},
};

} // namespace

QString helpPage(const std::vector<MenuItem>& analysisItems) {
    QString html = QStringLiteral(
        "<h2>ТАРВЕЛЬ</h2>"
        "<p>Реестр охотничьих собак клуба породы. Реестр — это семь файлов (DOGS.TPS и другие) "
        "в папке, на которой работает программа; на нужную папку её запускает "
        "<b>tarvel-open</b>, а создаёт, загружает, выгружает, проверяет и сохраняет реестры "
        "команда <b>tarvel-data</b>.</p>"

        "<h3>Главное окно «ТАРВЕЛЬ»</h3>"
        "<p>Меню <b>Файл</b>:</p><ul>"
        "<li><b>Порода ...</b> — ещё одно окно выбора породы (открытые остаются);</li>"
        "<li><b>Настройка принтера ...</b> — принтер, на котором печатаются родословные "
        "(или «Печать в файл (PDF)»);</li>"
        "<li><b>Выход</b> — закончить работу; все окна закрываются.</li></ul>");
    if (!analysisItems.empty()) {
        html += QStringLiteral("<p>Меню <b>Анализ</b>:</p><ul>");
        for (const MenuItem& item : analysisItems) {
            html += QStringLiteral("<li><b>") + menuText(item.first) + QStringLiteral("</b>");
            if (!item.second.isEmpty()) html += QStringLiteral(" — ") + item.second.toHtmlEscaped();
            html += QStringLiteral("</li>");
        }
        html += QStringLiteral("</ul>");
    }
    html += QStringLiteral(
        "<p>Внизу окна — день недели, дата и время.</p>"

        "<h3>Выбор породы</h3>"
        "<p>Породы по номеру. Кнопка <b>Русская гончая</b> открывает список собак выделенной "
        "породы, <b>Выход</b> закрывает окно. Набранная цифра ведёт к породе, номер которой "
        "начинается с неё.</p>"

        "<h3>Список собак</h3>"
        "<p>Собаки выбранной породы: на вкладке <b>Кличка</b> — по кличке, на вкладке "
        "<b>Владелец</b> — по фамилии владельца. Буква, набранная на списке, попадает в поле "
        "<b>Найти :</b>; допишите кличку (или фамилию) и нажмите Enter. <b>Показать всех</b> — "
        "показывать и незарегистрированных собак.</p>"
        "<p>Для выделенной собаки: <b>Потомки</b> — её потомство по датам рождения, с "
        "партнёром каждого помёта; <b>Выставки</b> — её выставочные оценки; <b>Испытания</b> — "
        "полевые испытания с баллами тринадцати элементов работы; <b>Родословная</b> — "
        "родословная в четыре поколения: сначала на экране, потом на принтер. <b>Выход</b> "
        "закрывает окно.</p>"

        "<h3>Потомки, Выставки, Испытания</h3>"
        "<p>Списки собаки, выделенной в списке собак. <b>Выход</b> (или Esc) возвращает к "
        "списку собак.</p>"

        "<h3>Report Preview</h3>"
        "<p>Родословная так, как она будет напечатана. Меню <b>File</b>: <b>Print</b> — "
        "напечатать на принтере из «Настройки принтера», <b>Exit</b> — закрыть без печати; "
        "меню <b>Zoom</b> — масштаб.</p>"

        "<h3>Клавиши</h3><table cellspacing=\"0\" cellpadding=\"3\">");
    for (const auto& k : kKeys)
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(QString::fromUtf8(k[0]).toHtmlEscaped(),
                         QString::fromUtf8(k[1]).toHtmlEscaped());
    html += QStringLiteral("</table>");
    return html;
}

HelpWindow::HelpWindow(const QString& html) : QWidget(nullptr, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Справка"));
    browser_ = new QTextBrowser(this);
    browser_->setAccessibleName(QStringLiteral("Справка"));
    browser_->setOpenLinks(false);
    browser_->setHtml(html);
    close_ = new QPushButton(QStringLiteral("&Закрыть"), this);
    close_->setAccessibleName(QStringLiteral("Закрыть"));
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_);
    layout->addWidget(close_, 0, Qt::AlignRight);
    resize(560, 620);
    browser_->setFocus();
}

QString HelpWindow::text() const {
    return browser_->toPlainText();
}

void HelpWindow::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    // Without a window manager nobody hands the keyboard on when the help goes, and the keys
    // typed next would reach no window: it goes back to the window F1 was pressed in, or to
    // the window-modal one opened over it since, which takes its keys now. Only when the help
    // has the keyboard to give.
    const QWidget* active = QApplication::activeWindow();
    if (active && active != this) return;
    QWidget* target = returnTo_;
    while (target) {
        QWidget* over = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->isVisible() && w->isModal() && w->parentWidget() &&
                w->parentWidget()->window() == target)
                over = w;
        if (!over) break;
        target = over;
    }
    if (target && target->isVisible()) target->activateWindow();
}

void HelpWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

namespace {

QPointer<HelpWindow>& helpWindow() {
    static QPointer<HelpWindow> w;
    return w;
}

// Watches every key press of the application for F1.
class HelpKey : public QObject {
public:
    HelpKey(std::function<QString()> page, QObject* parent)
        : QObject(parent), page_(std::move(page)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        const Qt::KeyboardModifiers mods =
            k->modifiers() &
            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (k->key() != Qt::Key_F1 || mods != Qt::NoModifier) return false;
        // A box that holds the whole program is answered first; the help could not be used
        // under it.
        if (QWidget* modal = QApplication::activeModalWidget();
            modal && modal->windowModality() == Qt::ApplicationModal)
            return true;
        QPointer<HelpWindow>& w = helpWindow();
        QWidget* from = QApplication::activeWindow();
        if (!w) {
            w = new HelpWindow(page_());
            w->show();
        }
        if (from && from != w) w->setReturnTo(from);
        w->raise();
        w->activateWindow();
        return true;
    }

private:
    std::function<QString()> page_;
};

} // namespace

void installHelpKey(std::function<QString()> page) {
    qApp->installEventFilter(new HelpKey(std::move(page), qApp));
}

HelpWindow* openHelpWindow() {
    return helpWindow().data();
}

} // namespace tarvel
