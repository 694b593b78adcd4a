#pragma once

#include <functional>
#include <list>

#include <QString>

class QProcess;

// Why an opener that started gave up: its exit code (-1 when it crashed) and what it said on
// standard error, trimmed (empty when it said nothing).
struct OpenFailure {
    int exitCode = 0;
    QString message;
};

// "Программа xdg-open завершилась с кодом N." (or "аварийно."), then a blank line and the
// opener's own message when it gave one.
QString OpenFailureText(const OpenFailure& failure);

// Opening a file with its default application, as a double click in a file manager does.
class ShellOpener {
  public:
    // Called later, on the thread that asked, when the opener started and then failed.
    using Failed = std::function<void(const OpenFailure&)>;

    virtual ~ShellOpener() = default;
    // file: as given, relative names resolving against workingFolder (the current folder when
    // it is empty). False when no opener could be started; when one started and then fails,
    // failed hears of it.
    virtual bool Open(const QString& file, const QString& workingFolder, Failed failed) = 0;
};

// xdg-open, looked up on PATH at every call; the name goes to it as one argument, never
// through a shell. Its exit status is watched; what it writes on standard error goes to a
// file rather than a pipe, so an application that it runs in the foreground can still write
// there after this program has ended.
class XdgShellOpener final : public ShellOpener {
  public:
    XdgShellOpener() = default;
    XdgShellOpener(const XdgShellOpener&) = delete;
    XdgShellOpener& operator=(const XdgShellOpener&) = delete;
    ~XdgShellOpener() override;

    bool Open(const QString& file, const QString& workingFolder, Failed failed) override;
    // Openers started and not yet ended.
    int Running() const { return static_cast<int>(running_.size()); }

  private:
    std::list<QProcess*> running_;
};
