#pragma once

#include <vector>

#include <QString>

// Opening a file with its default application, as a double click in a file manager does.
class ShellOpener {
  public:
    virtual ~ShellOpener() = default;
    // file: as given, relative names resolving against workingFolder (the current folder when
    // it is empty). True when the opener could be started; what it then does with a missing
    // file is its own business.
    virtual bool Open(const QString& file, const QString& workingFolder) = 0;
};

// xdg-open, looked up on PATH at every call and started detached; the name goes to it as one
// argument, never through a shell.
class XdgShellOpener final : public ShellOpener {
  public:
    bool Open(const QString& file, const QString& workingFolder) override;
};

// Remembers what it was asked to open.
class RecordingShellOpener final : public ShellOpener {
  public:
    struct Request {
        QString file;
        QString workingFolder;
    };

    bool Open(const QString& file, const QString& workingFolder) override {
        requests.push_back({file, workingFolder});
        return result;
    }

    std::vector<Request> requests;
    bool result = true;
};
