#pragma once

// Whether something on this display makes a shown window the active one: a window manager on
// X11, the compositor elsewhere. Without one (a bare X server, the minimal platform) a window
// is shown and never activated.
bool WindowsGetActivated();
