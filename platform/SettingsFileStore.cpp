#include "platform/SettingsFileStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include "logs/FileFunc.h"
#include "platform/Regedit4.h"

namespace {

StoreResult IoFailure(const std::string& what, int err) {
    return {ERROR_REGISTRY_IO_FAILED, what + ": " + std::strerror(err)};
}

// The file's root, and whether anything in the file had to be passed over.
struct LoadedRoot {
    RegKey root;
    bool clean = true;
    bool existed = false;
    std::string bytes;
};

StoreResult NotRegular(const std::string& file) {
    return {ERROR_REGISTRY_IO_FAILED, "not a regular file: " + file};
}

// The file's bytes, when it is a regular file. A FIFO would block the open until a writer
// came, a device or a socket would give whatever it gives: those are refused unopened, and the
// open itself does not wait, so one put there between the look and the open is refused too.
StoreResult ReadRegularFile(const std::string& file, std::string& bytes, bool& existed) {
    existed = false;
    bytes.clear();
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};  // never written
        return IoFailure("cannot read " + file, errno);
    }
    if (!S_ISREG(st.st_mode))
        return NotRegular(file);
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};  // removed in between
        return IoFailure("cannot read " + file, errno);
    }
    const OpenFile closer(fd);
    if (::fstat(fd, &st) != 0)
        return IoFailure("cannot read " + file, errno);
    if (!S_ISREG(st.st_mode))
        return NotRegular(file);
    // The size is a hint: a file that grows meanwhile is read to its end.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size())
            bytes.resize(got + 65536);
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            bytes.clear();
            return IoFailure("cannot read " + file, err);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    existed = true;
    return {};
}

StoreResult Load(const std::string& file, std::string_view rootName, LoadedRoot& loaded) {
    loaded = LoadedRoot{RegKey(std::string(rootName), ""), true, false, {}};
    StoreResult read = ReadRegularFile(file, loaded.bytes, loaded.existed);
    if (read.code != ERROR_SUCCESS || !loaded.existed)
        return read;
    Regedit4Document doc = ParseRegedit4(loaded.bytes);
    loaded.clean = doc.accepted && doc.skippedLines == 0;
    for (RegKey& r : doc.roots) {
        if (r.Name == rootName)
            loaded.root = std::move(r);
        else
            loaded.clean = false;  // a key of another root does not belong here
    }
    // The bytes are kept only to be set aside as ".bad"; a large file need not be held twice.
    if (loaded.clean)
        std::string().swap(loaded.bytes);
    return {};
}

// Held while an update runs; closing the descriptor drops it.
class RootLock {
  public:
    explicit RootLock(const std::string& path) {
        // Not blocking on a FIFO put in its place, and refusing anything but a regular file.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        struct stat st {};
        const bool known = ::fstat(fd_, &st) == 0;
        if (!known || !S_ISREG(st.st_mode)) {
            error_ = known ? 0 : errno;
            ::close(fd_);
            fd_ = -1;
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~RootLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    int Error() const { return error_; }  // 0 when what is there is not a regular file

  private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace

std::string SettingsFileStore::DefaultFolder() {
    // The generic configuration folder is $XDG_CONFIG_HOME, or ~/.config when it is unset.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QFile::encodeName(config + QStringLiteral("/Kordaxi")).toStdString();
}

std::string SettingsFileStore::FileOf(std::string_view rootName) const {
    return folder_ + "/" + std::string(rootName) + ".reg";
}

StoreResult SettingsFileStore::Read(std::string_view rootName, RegKey& root) const {
    LoadedRoot loaded;
    StoreResult result = Load(FileOf(rootName), rootName, loaded);
    if (result.code == ERROR_SUCCESS)
        root = std::move(loaded.root);
    return result;
}

StoreResult SettingsFileStore::Update(std::string_view rootName,
                                      const std::function<bool(RegKey&)>& change) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec)
        return {ERROR_REGISTRY_IO_FAILED, "cannot create " + folder_ + ": " + ec.message()};

    const std::string file = FileOf(rootName);
    const std::string lockFile = folder_ + "/." + std::string(rootName) + ".lock";
    const RootLock lock(lockFile);
    if (!lock.Held())
        return lock.Error() ? IoFailure("cannot lock " + file, lock.Error()) : NotRegular(lockFile);

    LoadedRoot loaded;
    StoreResult result = Load(file, rootName, loaded);
    if (result.code != ERROR_SUCCESS)
        return result;
    if (!change(loaded.root))
        return {};

    std::string error;
    if (loaded.existed && !loaded.clean && !ReplaceFileContent(file + ".bad", loaded.bytes, &error))
        return {ERROR_REGISTRY_IO_FAILED, error};
    if (!ReplaceFileContent(file, FormatRegedit4(loaded.root, rootName), &error))
        return {ERROR_REGISTRY_IO_FAILED, error};
    return {};
}
