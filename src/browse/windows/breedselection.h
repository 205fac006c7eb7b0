// The breed selection: the first list a user meets, one per session. It lists the breeds of
// PORODA by number and opens the dog list for the highlighted one.
#pragma once

#include <memory>

#include "browse/windows/listwindow.h"

class QLabel;
class QPushButton;

namespace tarvel {

class BreedSelection : public ListWindow {
    Q_OBJECT
public:
    // Owns `session`: the window and the session end together.
    explicit BreedSelection(std::unique_ptr<Session> session);
    ~BreedSelection() override;

    QPushButton* dogsButton() const { return dogs_; }
    QPushButton* exitButton() const { return exit_; }
    QPushButton* insertButton() const { return insert_; }

private:
    void openDogList();

    std::unique_ptr<Session> owned_;
    QPushButton* dogs_;
    QPushButton* exit_;
    QPushButton* insert_;
    QLabel* status_;
};

// Opens a breed selection window that owns `session` (a session of its own, shared by every
// window opened from it) and returns at once; the window and the session end together.
// Returns the window (owned by Qt: it deletes itself when closed).
BreedSelection* startBreedSelection(std::unique_ptr<Session> session);

} // namespace tarvel
