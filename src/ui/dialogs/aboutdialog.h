#pragma once

#include "ui/dialogs/designlayout.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace velmora {

// fmAbout: the program's picture, name and version, the maker's home page, and our thanks.
class TfmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfmAbout(QWidget* owner);

    void dsfMainChangeSkinData();
    // Escape and closing press OK, the box's only button.
    void reject() override { accept(); }

    QLabel* pivMain;
    QLabel* sslProgramNameAndVersion;
    QLabel* skllWebSiteAddress;
    QLabel* sslSpecialThanks;
    QLabel* sslNames;
    QPushButton* skbtOk;

    const DesignLayout& Design() const { return m_layout; }

private:
    DesignLayout m_layout;
};

// The box while ShowAbout shows it, else null.
extern TfmAbout* fmAbout;

// miAbout: shows the box modally over owner.
void ShowAbout(QWidget* owner);

} // namespace velmora
