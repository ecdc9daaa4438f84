// The program as the desktop knows it: name, version, desktop entry, icon and language.
#pragma once

#include "identity.h"

class QIcon;

// Names the application and gives it its version, its desktop entry and its window icon.
// Nothing of it shows in the window: the caption stays the window's own.
void identifyApplication();

// The window icon, built into the program in the sizes up to 64 pixels that a window manager
// and a taskbar draw. Larger ones a desktop takes from the installed theme by the desktop entry.
QIcon applicationIcon();

// Qt's own texts (context menus, standard buttons) in the language of the locale.
void loadQtTranslations();
