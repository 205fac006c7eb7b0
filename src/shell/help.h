// The help window "Справка": a short page in Russian on what each window of the program does
// and which keys it takes, opened by F1 from any window (no window gives F1 another meaning).
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QPushButton;
class QTextBrowser;

namespace tarvel {

// A command of the frame's menu "Анализ" as the page lists it: its menu text (with or without
// its '&') and its status hint.
using MenuItem = std::pair<QString, QString>;

// The page, in HTML: the windows of the program with their buttons, the frame's menus (the
// items of "Анализ" as given), and the keys.
QString helpPage(const std::vector<MenuItem>& analysisItems);

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(const QString& html);

    QTextBrowser* browser() const { return browser_; }
    QPushButton* closeButton() const { return close_; }
    // The page as plain text.
    QString text() const;
    // The window whose keyboard the help took: it gets it back when the help closes.
    void setReturnTo(QWidget* window) { returnTo_ = window; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QTextBrowser* browser_;
    QPushButton* close_;
    QPointer<QWidget> returnTo_;
};

// Makes F1 (without Shift, Ctrl or Alt) open the help window from every window of the program:
// one window, raised when it is open already; nothing while a box that holds the whole program
// (an application-modal one) is up. `page` gives the page's HTML when the window opens.
void installHelpKey(std::function<QString()> page);

// The help window when it is open (tests), else nullptr.
HelpWindow* openHelpWindow();

} // namespace tarvel
