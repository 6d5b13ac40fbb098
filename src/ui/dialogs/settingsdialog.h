#pragma once

#include "ui/dialogs/designlayout.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace velmora {

class MediaKeyHook;

// fmSettings: the five general preferences. OK stores them, Cancel, Escape and closing keep them; a
// change of multimedia-key support sets or removes the hook at once.
class TfmSettings : public QDialog {
    Q_OBJECT
public:
    // hook: the main window's multimedia-key hook (may be null: then a change only sets the preference).
    TfmSettings(QWidget* owner, MediaKeyHook* hook);

    void LoadFromPreferences();
    void SaveToPreferences();
    // Places the controls for the font in use and sizes the dialog from them.
    void dsfMainChangeSkinData();
    // The designed positions and the factors they are scaled by for the font in use.
    const DesignLayout& Design() const { return m_layout; }

    QCheckBox* scrbEnableMultimediaKeySupport;
    QCheckBox* scrbEnablePrescan;
    QCheckBox* scrbAutoCreateLibRecordWhenCallingPlay;
    QLabel* sslWhenUsingSkipCommercials;
    QSpinBox* ssedSkipCommercialsSecs;
    QLabel* sslSecondsOfTrack;
    QCheckBox* scrbDisableHardwareMixing;
    QPushButton* skbtOk;
    QPushButton* skbtCancel;

private:
    MediaKeyHook* m_hook;
    DesignLayout m_layout;
};

// The dialog while ShowSettings shows it, else null.
extern TfmSettings* fmSettings;

// Shows the dialog modally over owner; on OK stores the values in the preferences and the settings
// file. Gives QDialog::Accepted or QDialog::Rejected.
int ShowSettings(QWidget* owner, MediaKeyHook* hook);

} // namespace velmora
