#pragma once

#include <utility>
#include <vector>

#include <QString>

#include "platform/ShellOpen.h"

// Remembers what it was asked to open; a test ends a request by calling its failed.
class RecordingShellOpener final : public ShellOpener {
  public:
    struct Request {
        QString file;
        QString workingFolder;
        Failed failed;
    };

    bool Open(const QString& file, const QString& workingFolder, Failed failed) override {
        requests.push_back({file, workingFolder, std::move(failed)});
        return result;
    }

    std::vector<Request> requests;
    bool result = true;
};
