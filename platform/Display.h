#pragma once

// Whether a windowed start can find a display: one of DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM is set and not empty. Without any, Qt would abort with a core dump.
bool DisplayConfigured();

// A windowed start on an X display with no session bus would have D-Bus start one for the
// display at the first connection (the toolkit's accessibility and theme make one), and that bus
// outlives the program. Where no bus is named and none listens at the user's usual place, the
// address is set to that place, so a connection fails instead and nothing is left running.
// Call before the application object is made.
void LeaveNoSessionBusBehind();
