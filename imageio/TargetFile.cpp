#include "imageio/TargetFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <tuple>

namespace imageio {

namespace {

// Short, so that a target of the longest name the system allows still has a
// temporary beside it; and fixed, so that the next run recognises leftovers.
constexpr const char kTemporaryPrefix[] = ".cadrelune-";
constexpr size_t kTemporaryPrefixLength = sizeof kTemporaryPrefix - 1;
constexpr size_t kTemporarySuffixLength = 6;
constexpr const char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string KindOf(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

std::string Octal(unsigned mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

std::string RandomTemporaryName()
{
    unsigned char random[kTemporarySuffixLength] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        for (size_t i = 0; i < sizeof random; ++i) {
            random[i] = static_cast<unsigned char>(std::rand());
        }
    }
    std::string name = kTemporaryPrefix;
    for (const unsigned char r : random) {
        name += kNameCharacters[r % (sizeof kNameCharacters - 1)];
    }
    return name;
}

bool IsTemporaryName(const char* name)
{
    if (std::strncmp(name, kTemporaryPrefix, kTemporaryPrefixLength) != 0 ||
        std::strlen(name) != kTemporaryPrefixLength + kTemporarySuffixLength) {
        return false;
    }
    return std::strspn(name + kTemporaryPrefixLength, kNameCharacters) == kTemporarySuffixLength;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Where a file of this name would stand: its folder resolved, and its name.
std::string PlaceOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char resolved[PATH_MAX];
    if (realpath(DirectoryOf(path).c_str(), resolved) == nullptr) {
        return path;
    }
    return std::string(resolved) + "/" + name;
}

void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd); // only makes the new name durable sooner; the file is synced already
        close(fd);
    }
}

// Leftovers are looked for once per folder and process: a run that writes
// thousands of files into one folder (a clip's frames) would otherwise read
// the whole folder again for each of them.
bool FirstFileIn(const std::string& folder)
{
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        return true;
    }
    // The name too, so that a folder made after another was removed, which
    // may get its inode back, still counts as new.
    static std::mutex mutex;
    static std::set<std::tuple<dev_t, ino_t, std::string>> seen;
    const std::lock_guard<std::mutex> lock(mutex);
    return seen.insert({st.st_dev, st.st_ino, folder}).second;
}

} // namespace

int RemoveLeftovers(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    int removed = 0;
    const int dirFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) {
            continue;
        }
        const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A live run holds a lock on its file for as long as it writes it.
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            unlinkat(dirFd, entry->d_name, 0) == 0) {
            ++removed;
        }
        close(fd);
    }
    closedir(dir);
    return removed;
}

TargetFile::~TargetFile()
{
    Discard();
}

bool TargetFile::Refuse(TargetProblem problem, const std::string& message)
{
    problem_ = problem;
    message_ = message;
    return false;
}

bool TargetFile::Fail(const std::string& what, int error)
{
    Discard();
    const std::string outcome = exists_ ? target_ + " is unchanged" : "nothing was written";
    return Refuse(TargetProblem::kWriteFailed, "cannot " + what + " " + target_ + ": " + WriteErrorText(error) + "; " + outcome);
}

bool TargetFile::Check(const std::string& target, const TargetOptions& options)
{
    Discard();
    target_ = target;
    problem_ = TargetProblem::kNone;
    message_.clear();
    return CheckTarget(options);
}

bool TargetFile::Create(const std::string& target, const TargetOptions& options)
{
    Discard();
    target_ = target;
    sync_ = options.sync;
    problem_ = TargetProblem::kNone;
    message_.clear();
    if (!CheckTarget(options)) {
        return false;
    }
    folder_ = DirectoryOf(destination_);
    if (FirstFileIn(folder_)) {
        RemoveLeftovers(folder_);
    }
    return MakeFile(options.namedTemporary);
}

bool TargetFile::CheckTarget(const TargetOptions& options)
{
    destination_ = target_;
    exists_ = false;
    struct stat link {};
    if (lstat(target_.c_str(), &link) != 0) {
        if (errno == ENOENT) {
            return CheckOtherOutputs(options, nullptr);
        }
        return Refuse(TargetProblem::kCannotCreate, "cannot write " + target_ + ": " + std::strerror(errno));
    }
    if (S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(target_.c_str(), resolved) == nullptr) {
            const int cause = errno;
            if (options.linkedNewFile && cause == ENOENT && LinkedNewFile()) {
                return CheckOtherOutputs(options, nullptr);
            }
            errno = cause;
            char named[PATH_MAX] = {};
            const ssize_t n = readlink(target_.c_str(), named, sizeof named - 1);
            const std::string where = n > 0 ? std::string(named, static_cast<size_t>(n)) : std::string("?");
            const int error = errno;
            if (error == ELOOP) {
                return Refuse(TargetProblem::kDanglingLink, "not writing through the symbolic link " + target_ +
                                                                " (it names " + where +
                                                                ", which leads round a loop of links)");
            }
            const std::string why = error == ENOENT ? "does not exist" : "cannot be reached: " + std::string(std::strerror(error));
            return Refuse(TargetProblem::kDanglingLink,
                          "not writing through the dangling symbolic link " + target_ + " (it names " + where + ", which " + why + ")");
        }
        destination_ = resolved;
    }
    struct stat st {};
    if (stat(destination_.c_str(), &st) != 0) {
        return Refuse(TargetProblem::kCannotCreate, "cannot write " + target_ + ": " + std::strerror(errno));
    }
    const std::string via = destination_ == target_ ? "" : " (a link to " + destination_ + ")";
    if (!S_ISREG(st.st_mode)) {
        return Refuse(TargetProblem::kNotRegular, "will not write " + target_ + via + ": it is " + KindOf(st.st_mode) +
                                                      ", not a regular file, and is never replaced");
    }
    for (const std::string& input : options.inputs) {
        struct stat in {};
        if (stat(input.c_str(), &in) == 0 && SameFile(in, st)) {
            return Refuse(TargetProblem::kSameAsInput, "will not write " + target_ + via +
                                                           ": it is the same file as the input " + input +
                                                           "; write the result to another file");
        }
    }
    if (!CheckOtherOutputs(options, &st)) {
        return false;
    }
    // A file system mounted read-only takes no file whatever the mode says,
    // and --force cannot change that.
    if (faccessat(AT_FDCWD, destination_.c_str(), W_OK, AT_EACCESS) != 0 && errno == EROFS) {
        return Refuse(TargetProblem::kCannotCreate, "cannot write " + target_ + via + ": " + std::strerror(EROFS));
    }
    // As root, access() grants every write; a file without a single write
    // bit is still meant to stay as it is.
    const bool writable = faccessat(AT_FDCWD, destination_.c_str(), W_OK, AT_EACCESS) == 0 && (st.st_mode & 0222) != 0;
    if (!writable && !options.force) {
        return Refuse(TargetProblem::kWriteProtected,
                      "will not replace " + target_ + via + ": it is write-protected (mode " + Octal(st.st_mode) + ")");
    }
    exists_ = true;
    linkDevice_ = link.st_dev;
    linkInode_ = link.st_ino;
    checkedDevice_ = st.st_dev;
    checkedInode_ = st.st_ino;
    existingMode_ = st.st_mode & 07777u;
    existingUser_ = st.st_uid;
    existingGroup_ = st.st_gid;
    return true;
}

// For a link to nothing: whether it names a file that can be made, one that
// does not exist in a folder that does; destination_ becomes that file.
bool TargetFile::LinkedNewFile()
{
    char named[PATH_MAX] = {};
    const ssize_t n = readlink(target_.c_str(), named, sizeof named - 1);
    if (n <= 0) {
        return false;
    }
    std::string path(named, static_cast<size_t>(n));
    if (path[0] != '/') {
        path = DirectoryOf(target_) + "/" + path;
    }
    char folder[PATH_MAX];
    struct stat st {};
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || realpath(DirectoryOf(path).c_str(), folder) == nullptr ||
        stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    destination_ = std::string(folder) + (std::string(folder) == "/" ? "" : "/") + name;
    errno = 0;
    return lstat(destination_.c_str(), &st) != 0 && errno == ENOENT;
}

// Two outputs of one run on one file would leave only the last written: the
// same file (when it exists), or the same name in the same folder.
bool TargetFile::CheckOtherOutputs(const TargetOptions& options, const struct stat* existing)
{
    const std::string place = PlaceOf(destination_);
    for (const std::string& output : options.outputs) {
        struct stat other {};
        const bool same = existing != nullptr ? stat(output.c_str(), &other) == 0 && SameFile(other, *existing)
                                              : PlaceOf(output) == place;
        if (same) {
            return Refuse(TargetProblem::kSameAsOutput, "will not write " + target_ +
                                                            ": it is also where this run writes " + output +
                                                            "; give each output a name of its own");
        }
    }
    return true;
}

bool TargetFile::MakeFile(bool namedTemporary)
{
    if (!namedTemporary) {
        // 0666 less the umask: the mode a new file gets.
        fd_ = open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return Fail("create a file for", errno);
        }
        if (fd_ >= 0) {
            // Marked live as a named temporary is: replacing an existing
            // target gives it such a name for a moment before the rename,
            // which another run's cleanup in the folder must then leave.
            flock(fd_, LOCK_EX);
        }
    }
    if (fd_ < 0 && !MakeNamedFile()) {
        return false;
    }
    if (exists_) {
        CopyOwnership();
    }
    return true;
}

bool TargetFile::MakeNamedFile()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder_ + "/" + RandomTemporaryName();
        const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return Fail("create a file for", errno);
        }
        // Another run's cleanup may have taken the file before the lock that
        // marks it live; it then has another name, or none.
        struct stat own {};
        struct stat named {};
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &own) == 0 && stat(path.c_str(), &named) == 0 &&
            SameFile(own, named)) {
            fd_ = fd;
            temporary_ = path;
            return true;
        }
        close(fd);
    }
    return Fail("create a file for", EEXIST);
}

void TargetFile::CopyOwnership()
{
    bool ownerKept = fchown(fd_, existingUser_, existingGroup_) == 0;
    if (!ownerKept) {
        // A member of the file's group may still give the new file that group.
        fchown(fd_, static_cast<uid_t>(-1), existingGroup_);
        struct stat st {};
        ownerKept = fstat(fd_, &st) == 0 && st.st_uid == existingUser_;
    }
    // Set-user and set-group bits go only with the owner they were set for.
    fchmod(fd_, ownerKept ? existingMode_ : existingMode_ & 0777u);
}

bool TargetFile::LinkUnder(const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno != ENOENT) {
        return false;
    }
    // Without /proc: only a process with CAP_DAC_READ_SEARCH may do this.
    return linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// A target that was absent at the check gets the new file's name only if
// nothing took that name meanwhile: a link, a FIFO or another program's file
// made there is kept.
bool TargetFile::LinkInAbsent()
{
    if (temporary_.empty()) {
        return LinkUnder(destination_);
    }
    if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_NOREPLACE) == 0) {
        temporary_.clear();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without the flag: a hard link never replaces either.
    if (link(temporary_.c_str(), destination_.c_str()) != 0) {
        return false;
    }
    unlink(temporary_.c_str());
    temporary_.clear();
    return true;
}

// An existing target is replaced only while it is the file the checks
// looked at: the same link (if it was one) to the same regular file.
bool TargetFile::StillAsChecked()
{
    struct stat link {};
    struct stat st {};
    return lstat(target_.c_str(), &link) == 0 && link.st_dev == linkDevice_ && link.st_ino == linkInode_ &&
           stat(destination_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == checkedDevice_ &&
           st.st_ino == checkedInode_;
}

bool TargetFile::Commit()
{
    if (fd_ < 0) {
        return Refuse(TargetProblem::kWriteFailed, "cannot write " + target_ + ": the file was not made");
    }
    if (sync_ && fsync(fd_) != 0) {
        return Fail("write", errno);
    }
    if (!exists_) {
        if (!LinkInAbsent()) {
            const int error = errno;
            Discard();
            if (error == EEXIST) {
                return Refuse(TargetProblem::kMadeMeanwhile,
                              "did not write " + target_ + ": something was made there while this run wrote it, "
                              "and it is kept; nothing was written");
            }
            return Refuse(TargetProblem::kWriteFailed,
                          "cannot write " + target_ + ": " + WriteErrorText(error) + "; nothing was written");
        }
        const int closed = close(fd_);
        fd_ = -1;
        if (closed != 0) {
            const int error = errno;
            unlink(destination_.c_str());
            return Fail("write", error);
        }
        if (sync_) {
            SyncFolder(folder_);
        }
        return true;
    }
    // An existing target is replaced by a rename, which needs a name to
    // rename from.
    for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
        const std::string path = folder_ + "/" + RandomTemporaryName();
        if (LinkUnder(path)) {
            temporary_ = path;
        } else if (errno != EEXIST) {
            return Fail("write", errno);
        }
    }
    if (temporary_.empty()) {
        return Fail("write", EEXIST);
    }
    if (!StillAsChecked()) {
        Discard();
        return Refuse(TargetProblem::kMadeMeanwhile, "did not replace " + target_ +
                                                         ": it became another file while this run wrote it, and "
                                                         "that file is kept; nothing was written");
    }
    if (rename(temporary_.c_str(), destination_.c_str()) != 0) {
        return Fail("write", errno);
    }
    temporary_.clear();
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) {
        // The data was synced or the close would not report it; say so anyway.
        return Refuse(TargetProblem::kWriteFailed, "writing " + target_ + " may be incomplete: " + std::strerror(errno));
    }
    if (sync_) {
        SyncFolder(folder_);
    }
    return true;
}

void TargetFile::Discard()
{
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

} // namespace imageio
