#pragma once

#include <string>
#include <string_view>

// The Russian words for why something failed, UTF-8, beginning in lower case. The files' and
// the logs' code states its failures in a few fixed English sentences with the C library's
// reason at the end ("cannot write NAME: REASON"); this is the one place that puts them, and
// the reasons, into Russian, so every window, line and alert says the same.

// An errno value: "нет места на диске"; one the table does not know keeps its number,
// "системная ошибка 123".
std::string SystemErrorText(int error);

// One of the sentences or reasons, or the C library's text of an errno value, in Russian.
// Names in it (files, the lock's process) stay as they are; a text that is none of these is
// given back as it is.
std::string ReasonText(std::string_view english);
