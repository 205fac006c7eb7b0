// What the show results and the field-trial results lists share: a list of the results of
// the one dog whose record is in the DOGS buffer, a hidden "&Select" button and "Выход", a
// popup menu with the single item "&Select", the double click as the only key of their own,
// and a layout of controls placed in dialog units that follows the window when it is resized.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <string>
#include <vector>

#include "browse/windows/listwindow.h"

class QPushButton;

namespace tarvel {

class ResultList : public ListWindow, public ListHooks {
    Q_OBJECT
public:
    QPushButton* selectButton() const { return select_; }
    QPushButton* exitButton() const { return exit_; }
    // The window's size as designed, in pixels of its font.
    QSize designedSize() const;
    // Whether the list was opened for a selection (the select request).
    bool selectMode() const { return selectMode_; }

    // ListHooks: the popup text of a right click: the one item, greyed unless the list has
    // rows and was opened for a selection.
    std::string popupText(bool hasRows) override;

    // Shows the window at its designed place and size: centred over the caller, or on the
    // screen when there is none; then restores the placement of lists that keep one.
    void openAtDesignedPlace();

protected:
    // The window font is "Times New Roman Cyr"; `designSize` is in its dialog units.
    ResultList(Session& session, QWidget* caller, std::vector<FileId> files, Done done,
               const QString& title, QSize designSize);

    // How a control follows the window when it is larger or smaller than designed.
    enum Follow {
        Stay = 0,
        GrowWidth = 1,    // its width changes with the window's
        GrowHeight = 2,   // its height changes with the window's
        FollowRight = 4,  // it keeps its distance from the right edge
        FollowBottom = 8, // it keeps its distance from the bottom edge
    };
    // Places `w` at `rect` (dialog units, inside the window) at the designed size.
    void place(QWidget* w, QRect rect, int follow);
    // Creates "&Select" and "Выход" at their designed rectangles.
    void addButtons(QRect selectRect, int selectFollow, QRect exitRect, int exitFollow);
    // After setupEngine: takes the mode from the opening request and hides and disables
    // "&Select" outside a selection.
    void finishSetup();

    // ListHooks: the popup's command: entry 1 selects (only when it was enabled).
    void popupCommand(int entry) override;
    // "&Select": the highlighted record re-read, the response completed, the window closed.
    void selectHighlighted();
    void keyPress(ListKey key, uint8_t ch) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Placed {
        QWidget* widget;
        QRect rect; // dialog units
        int follow;
    };
    void layoutControls();

    QSize designSize_;
    std::vector<Placed> placed_;
    QPushButton* select_ = nullptr;
    QPushButton* exit_ = nullptr;
    bool selectMode_ = false;
};

} // namespace tarvel
