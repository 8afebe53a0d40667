// The file a host writes its result into, for both hosts: the target is
// checked before anything is written, and the new file has no name until it
// is complete, so that a refused, failed, killed or crashed run leaves the
// target as it was and no file beside it.
//
// - A symbolic link is followed: the file it names is replaced, in its own
//   folder, and the link stays. A dangling link is refused, as cp refuses it,
//   unless the caller asks for the file it names (linkedNewFile): ImageMagick
//   hands its delegates the output as such a link.
// - Anything that is not a regular file (a device, FIFO, socket or folder) is
//   refused; nothing is ever renamed onto it.
// - A target the user may not write (no write permission, or no write bit at
//   all, which catches root) is refused unless forced.
// - A target that is one of the inputs (same device and inode: another path
//   or a hard link too) is refused, and so is one that is another output of
//   the same run (the same file, or the same name in the same folder).
// - What stands at the target is looked at again at the commit: a file made
//   there meanwhile (a FIFO, a link, another program's file) is kept and the
//   new file goes, as is an existing target that became another file.
// - The replacement keeps the mode of the file it replaces, and its owner and
//   group where the process may set them.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "imageio/FileIo.h"

namespace imageio {

struct TargetOptions {
    bool sync = true;   // fsync the file (and its folder) before it gets its name
    bool force = false; // replace a write-protected file
    // A dangling link is taken as the name of a new file: the file it names
    // is made, in a folder that exists, and the link stays.
    bool linkedNewFile = false;
    // Files the run reads; the target may be none of them.
    std::vector<std::string> inputs;
    // The other files the run writes; the target may be none of them.
    std::vector<std::string> outputs;
    // Use a short temporary name instead of an unnamed file, as on file
    // systems without O_TMPFILE (chosen by itself when opening one fails).
    bool namedTemporary = false;
};

enum class TargetProblem {
    kNone,
    kNotRegular,     // a device, FIFO, socket or folder
    kDanglingLink,   // a symbolic link to nothing
    kWriteProtected, // the user may not write it
    kSameAsInput,    // it is one of the files read
    kSameAsOutput,   // another output of the same run
    kCannotCreate,   // its folder does not take a new file
    kMadeMeanwhile,  // something came to stand at the target while the file was written
    kWriteFailed,    // writing, syncing or naming the new file failed
};

class TargetFile {
public:
    TargetFile() = default;
    ~TargetFile(); // discards the new file unless committed
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    // Checks the target and makes the new file in the folder of the file it
    // stands for. Answers false with Problem() and Message() set.
    bool Create(const std::string& target, const TargetOptions& options);
    // Only the checks of Create, for a run that checks all its targets before
    // it writes the first.
    bool Check(const std::string& target, const TargetOptions& options);

    int Fd() const { return fd_; }
    const std::string& Target() const { return target_; }
    // Whether a file stands at the target, which the commit replaces.
    bool Replaces() const { return exists_; }
    // The temporary name the new file has while it is written, or empty: a
    // file that has none needs no cleanup when the process ends.
    const std::string& TemporaryPath() const { return temporary_; }

    // Syncs the file and gives it the target's name. Answers false with the
    // problem set, the target unchanged and the new file gone.
    bool Commit();
    // Closes and forgets the new file.
    void Discard();

    TargetProblem Problem() const { return problem_; }
    // Names the target and the cause, for the user.
    const std::string& Message() const { return message_; }

private:
    bool Refuse(TargetProblem problem, const std::string& message);
    bool Fail(const std::string& what, int error);
    bool CheckTarget(const TargetOptions& options);
    bool LinkedNewFile();
    bool CheckOtherOutputs(const TargetOptions& options, const struct stat* existing);
    bool MakeFile(bool namedTemporary);
    bool MakeNamedFile();
    bool LinkUnder(const std::string& name);
    bool StillAsChecked();
    bool LinkInAbsent();
    void CopyOwnership();

    std::string target_;
    std::string destination_; // the regular file the target stands for
    std::string folder_;
    std::string temporary_;
    int fd_ = -1;
    bool exists_ = false;
    bool sync_ = true;
    // What the target and the file it stands for were at the check.
    dev_t checkedDevice_ = 0;
    ino_t checkedInode_ = 0;
    dev_t linkDevice_ = 0;
    ino_t linkInode_ = 0;
    unsigned existingMode_ = 0;
    unsigned existingUser_ = 0;
    unsigned existingGroup_ = 0;
    TargetProblem problem_ = TargetProblem::kNone;
    std::string message_;
};

// Removes what killed runs left in a folder: temporary files of this piece
// that no live process holds. Answers how many went.
int RemoveLeftovers(const std::string& folder);

} // namespace imageio
