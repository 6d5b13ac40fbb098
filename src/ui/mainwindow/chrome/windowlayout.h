#pragma once

namespace velmora {

class TfmMain;

// The main window's place and look between runs, in the "Preferences" section of the settings file:
// "Left", "Top", "Width", "Height" (the normal bounds of the window's inside, without the desktop's frame),
// "Maximized", "SplitterPos", "SkinIndex", "AlwaysOnTop", "CountdownMode" and "ShowStatusBar".

// Applies the stored layout to the window before it is shown. Without a settings file the window is
// centred at its design size and everything else keeps its design state.
void LoadWindowPreferences(TfmMain& fm);

// The stored skin's index ("SkinIndex"), or 0 (the design skin) without a settings file or with an index
// outside the skin list: the skin the window takes on when it is made, ahead of the rest of the layout.
int StoredSkinIndex();

// Stores the layout; a settings file that cannot be written costs only the layout of this run.
void SaveWindowPreferences(TfmMain& fm);

} // namespace velmora
