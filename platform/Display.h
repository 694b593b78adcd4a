#pragma once

// Whether a windowed start can find a display: one of DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM is set and not empty. Without any, Qt would abort with a core dump.
bool DisplayConfigured();
