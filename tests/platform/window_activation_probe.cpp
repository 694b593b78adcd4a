// Tells by its exit code whether windows get activated on the display it starts on: 10 yes,
// 20 no.
#include <QGuiApplication>

#include "platform/WindowActivation.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    return WindowsGetActivated() ? 10 : 20;
}
