#include "logs/FileFunc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace {

// Goes back only to the latest star. When a character fails to match, that star takes in one more
// character of the name and matching resumes behind it: *.log on a.b.log first tries .b, fails,
// and then finds the second dot.
bool WildcardMatch(const char* pattern, const char* name) {
    // '*' and '?' only; everything else matches itself.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '?' || (*pattern != '*' && *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match nothing at all.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped; a signal
// before any byte was written is no failure.
bool WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string DirectoryOf(const std::string& name) {
    const auto slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return name.substr(0, slash);
}

std::string Describe(const char* what, const std::string& name, int err) {
    return std::string(what) + " " + name + ": " + std::strerror(err);
}

}  // namespace

// Compares device and inode, so two paths, hard links or symbolic links to one file count as the
// same. If either cannot be examined the answer is false.
bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool FileExists(const std::string& name) {
    if (name.empty())
        return false;
    const auto slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    // Wildcards work in the last part of the path only; the directory is taken literally. A name
    // without them may also be a directory.
    if (last.find_first_of("*?") == std::string::npos) {
        struct stat st {};
        return ::stat(name.c_str(), &st) == 0;
    }
    DIR* dir = ::opendir(DirectoryOf(name).c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        // Otherwise * would find something in an empty directory.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (WildcardMatch(last.c_str(), entry->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

namespace {

// Opens for writing only what is or becomes a regular file; a FIFO or device in the name's
// place is refused without blocking on it.
int OpenRegularForWriting(const std::string& name, int flags) {
    const int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// O_APPEND sets each write at the end the file has at that moment. Failures are not reported.
void AppendTextToFile(const std::string& name, std::string_view text) {
    const int fd = OpenRegularForWriting(name, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0)
        return;
    WriteAll(fd, text);
    ::close(fd);
}

// No value for overwrite appends and creates the file if needed, true creates or empties it, and
// false appends only to a file that is already there. Failures are not reported.
void WriteBytesToFile(const std::string& name, std::string_view bytes,
                      std::optional<bool> overwrite) {
    int flags = O_WRONLY | O_APPEND;
    if (!overwrite)
        flags |= O_CREAT;
    const int fd = OpenRegularForWriting(name, flags | (overwrite && *overwrite ? O_CREAT : 0));
    if (fd < 0)
        return;
    // Cut only once it is known to be a regular file: O_TRUNC on a FIFO's open would block.
    if (overwrite && *overwrite && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return;
    }
    WriteAll(fd, bytes);
    ::close(fd);
}

int OpenForReading(const std::string& name, std::size_t& size, std::string* refusal) {
    size = 0;
    if (refusal)
        refusal->clear();
    // O_NONBLOCK: the open of a FIFO with no writer would wait for one. A regular file reads
    // the same with it.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A file that does not exist is no refusal: the result is -1 with an empty text, which
        // lets the caller tell it from a file that is there but cannot be read.
        if (refusal && errno != ENOENT && errno != ENOTDIR)
            *refusal = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (refusal)
            *refusal = "not a regular file";
        ::close(fd);
        return -1;
    }
    size = static_cast<std::size_t>(st.st_size);
    return fd;
}

// Empty both for a file that can be opened and for one that does not exist.
std::string ReadRefusal(const std::string& name) {
    std::size_t size = 0;
    std::string refusal;
    const OpenFile file(OpenForReading(name, size, &refusal));
    return refusal;
}

bool ReadFileBytes(const std::string& name, std::string& bytes) {
    bytes.clear();
    std::size_t size = 0;
    const int fd = OpenForReading(name, size);
    if (fd < 0)
        return false;
    // The size is a hint only: a file that grows while it is read is read to its end. The
    // buffer takes the size at once; what comes beyond it is read in steps.
    bytes.resize(size);
    std::size_t got = 0;
    for (;;) {
        char chunk[65536];
        // Once the expected size is filled, reads go to chunk. At least one such read is needed
        // even if the size was right, since only a read of 0 bytes shows the end.
        const bool inPlace = got < bytes.size();
        char* to = inPlace ? bytes.data() + got : chunk;
        const std::size_t room = inPlace ? bytes.size() - got : sizeof chunk;
        const ssize_t n = ::read(fd, to, room);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            bytes.clear();
            return false;
        }
        if (n == 0)
            break;
        if (!inPlace)
            bytes.append(chunk, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
    }
    // Cuts the unfilled rest when the file turned out shorter than its size said.
    bytes.resize(got);
    ::close(fd);
    return true;
}

OpenFile::~OpenFile() {
    if (fd >= 0)
        ::close(fd);
}

std::string ReadFileText(const std::string& name) {
    std::string bytes;
    // The result is dropped: a file that cannot be read gives the same empty text as an empty one.
    ReadFileBytes(name, bytes);
    return bytes;  // Windows-1251 text is its own bytes
}

namespace {

// ".<name>.tmp<digits>" beside the file.
std::string TempPrefix(const std::string& base) {
    return "." + base + ".tmp";
}

}  // namespace

// Gives a new file the owner, group and mode of the one it will replace. Only the mode decides the
// result; an owner or group that cannot be set is passed over.
bool TakeOwnerAndMode(int fd, uid_t owner, gid_t group, mode_t mode) {
    // Refused unless root, or the writer owns it and changes only the group: the new file then
    // stays the writer's, as any file it makes.
    if (::fchown(fd, owner, group) != 0) {
        // An owner of -1 leaves the owner as it is.
        [[maybe_unused]] const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), group);
    }
    // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
    return ::fchmod(fd, mode) == 0;
}

// Cannot tell an abandoned temporary file from one still being written, so the caller must keep
// other writers of this name out while it runs.
void RemoveStaleTempFiles(const std::string& name) {
    const std::string dir = DirectoryOf(name);
    const auto slash = name.rfind('/');
    const std::string prefix =
        TempPrefix(slash == std::string::npos ? name : name.substr(slash + 1));
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    // The names are collected first, so that the directory does not change while it is being read.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(d)) {
        const std::string_view n = entry->d_name;
        // At least one character must follow the prefix, and below all of them must be digits;
        // other files that begin alike stay.
        if (n.size() <= prefix.size() || n.substr(0, prefix.size()) != prefix)
            continue;
        const std::string_view digits = n.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") == std::string_view::npos)
            stale.emplace_back(n);
    }
    ::closedir(d);
    for (const std::string& n : stale)
        ::unlink((dir + "/" + n).c_str());
}

namespace {
bool ReplaceFile(const std::string& name, const std::vector<std::string_view>& pieces,
                 std::string* error, bool replaceLink, bool unnamedFirst = true);
}  // namespace

bool ReplaceFileContent(const std::string& name, std::string_view bytes, std::string* error) {
    return ReplaceFileContent(name, std::vector<std::string_view>{bytes}, error);
}

bool ReplaceFileContent(const std::string& name, const std::vector<std::string_view>& pieces,
                        std::string* error) {
    return ReplaceFile(name, pieces, error, false);
}

bool ReplaceFileOrLink(const std::string& name, std::string_view bytes, std::string* error) {
    return ReplaceFile(name, {bytes}, error, true);
}

namespace {

// Opens a file with no name in dir, where the file system has them; -1 otherwise.
int OpenUnnamed(const std::string& dir) {
    return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Gives the unnamed file open as fd a free name beginning with prefix. False, with errno set,
// when no name could be given (no /proc to reach it by).
bool NameUnnamed(int fd, const std::string& prefix, std::string& temp) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = prefix + std::to_string(rd() % 1000000);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    temp.clear();
    return false;
}

bool ReplaceFile(const std::string& name, const std::vector<std::string_view>& pieces,
                 std::string* error, bool replaceLink, bool unnamedFirst) {
    const std::string dir = DirectoryOf(name);
    const auto slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);

    mode_t mode = 0666;
    uid_t owner = 0;
    gid_t group = 0;
    struct stat old {};
    bool existed = (replaceLink ? ::lstat(name.c_str(), &old) : ::stat(name.c_str(), &old)) == 0;
    if (existed && replaceLink && S_ISLNK(old.st_mode))
        existed = false;  // the link goes, and with it anything its target has to say
    if (existed) {
        if (!S_ISREG(old.st_mode)) {
            if (error)
                *error = "not a regular file: " + name;
            return false;
        }
        mode = old.st_mode & 07777;
        owner = old.st_uid;
        group = old.st_gid;
    }

    const std::string prefix =
        (dir == "." && slash == std::string::npos ? std::string() : dir + "/") + TempPrefix(base);
    // The new content goes into a file with no name where the file system allows it, named
    // only once it is whole and synced, just before the rename: a process killed while it
    // writes (a big export) leaves nothing behind.
    std::string temp;
    int fd = unnamedFirst ? OpenUnnamed(dir) : -1;
    const bool unnamed = fd >= 0;
    std::random_device rd;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = prefix + std::to_string(rd() % 1000000);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (error)
            *error = Describe("cannot create a file beside", name, errno);
        return false;
    }
    bool ok = true;
    for (std::string_view piece : pieces)
        ok = ok && WriteAll(fd, piece);
    ok = ok && (!existed || TakeOwnerAndMode(fd, owner, group, mode)) && ::fsync(fd) == 0;
    if (ok && unnamed && !NameUnnamed(fd, prefix, temp)) {
        ::close(fd);
        return ReplaceFile(name, pieces, error, replaceLink, false);
    }
    const int writeErr = errno;
    if (::close(fd) != 0 || !ok) {
        const int err = ok ? errno : writeErr;
        if (!temp.empty())
            ::unlink(temp.c_str());
        if (error)
            *error = Describe("cannot write", name, err);
        return false;
    }
    if (::rename(temp.c_str(), name.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        if (error)
            *error = Describe("cannot replace", name, err);
        return false;
    }
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace
