// POSIX files for the DOS file services, with the one table from errno to the failures they report.
#include "pc/host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "pc/host/host_errors.h"

namespace pc::host {

namespace {

struct ErrnoMapping {
    int host;
    uint16_t failure;
};

constexpr ErrnoMapping errno_table[] = {
    {ENOENT, error_file_not_found},        //  2
    {ENOTDIR, error_path_not_found},       //  3: a component of the path is not a directory
    {ENAMETOOLONG, error_path_not_found},  //  3
    {ELOOP, error_path_not_found},         //  3
    {EMFILE, error_too_many_open_files},   //  4
    {ENFILE, error_too_many_open_files},   //  4
    {EACCES, error_access_denied},         //  5
    {EPERM, error_access_denied},          //  5
    {EISDIR, error_access_denied},         //  5
    {EROFS, error_access_denied},          //  5
    {ETXTBSY, error_access_denied},        //  5
    {EEXIST, error_access_denied},         //  5: DOS's rename onto an existing name
    {ENOTEMPTY, error_access_denied},      //  5
    {EBADF, error_invalid_handle},         //  6
    {ENOMEM, error_not_enough_memory},     //  8
    {EINVAL, error_invalid_function},      //  1
    {EXDEV, error_not_same_device},        // 17
    {EAGAIN, error_lock_violation},        // 33: a record lock held elsewhere
    {EBUSY, error_sharing_violation},      // 32
    {ENOSPC, error_write_fault},           // 29: only when not even a short write was possible
    {EIO, error_read_fault},               // 30
};
// Adding or removing a row means changing this count too, or the build stops.
static_assert(sizeof(errno_table) / sizeof(errno_table[0]) == 21);

uint16_t last_error() {
    return error_of(errno);
}

}  // namespace

uint16_t error_of(int host_errno) {
    for (const ErrnoMapping& m : errno_table)
        if (m.host == host_errno) return m.failure;
    return error_access_denied;  // anything else the host refuses reads as a refusal
}

// Follows symbolic links, so a link whose target is gone fails like a missing file. On failure
// only the error is filled in and the other fields keep their initial values.
EntryInfo stat_entry(const std::string& path) {
    EntryInfo info;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        info.error = last_error();
        return info;
    }
    info.kind = S_ISREG(st.st_mode)   ? EntryKind::file
                : S_ISDIR(st.st_mode) ? EntryKind::directory
                                      : EntryKind::other;
    info.size = uint64_t(st.st_size);
    info.modified_seconds = int64_t(st.st_mtime);
    // Looks at the owner's write bit alone, the one missing from files created here with mode
    // 0444.
    info.writable = (st.st_mode & S_IWUSR) != 0;
    time_t seconds = st.st_mtime;
    struct tm local;
    // DOS dates begin in 1980 and tm_year counts from 1900, hence 80. An earlier time leaves both
    // DOS fields as they were.
    if (::localtime_r(&seconds, &local) != nullptr && local.tm_year >= 80) {
        // Hours, minutes and half seconds packed in 5, 6 and 5 bits: 13:45:30 gives 26624 + 1440 +
        // 15 = 28079. An odd second is rounded down.
        info.dos_time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
        // Years since 1980, month and day: 15 March 2024 gives 44 * 512 + 3 * 32 + 15 = 22639.
        info.dos_date =
            uint16_t(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    }
    return info;
}

// Names come in whatever order the host returns them, so a caller that needs a stable choice must
// compare them itself, as find_entry does.
bool list_directory(const std::string& path, std::vector<std::string>& names, uint16_t& error) {
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        error = last_error();
        return false;
    }
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return true;
}

int open_file(const std::string& path, int access, uint16_t& error) {
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = last_error();
        return -1;
    }
    // Linux opens a directory for reading; DOS refuses to open one at all.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = error_access_denied;
        return -1;
    }
    return fd;
}

// An existing file is emptied and keeps its mode; read_only matters only for a new one. Even then
// the returned descriptor can write.
int create_file(const std::string& path, bool read_only, uint16_t& error) {
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, read_only ? 0444 : 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) error = last_error();
    return fd;
}

// O_EXCL makes the test for an existing name and the creation one step, so two nodes cannot both
// create the same file.
int create_new_file(const std::string& path, bool read_only, bool& taken, uint16_t& error) {
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, read_only ? 0444 : 0666);
    while (fd < 0 && errno == EINTR);
    // Tells a name in use apart from other refusals, since EEXIST and EACCES both become error 5.
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0) error = last_error();
    return fd;
}

int open_append(const std::string& path, uint16_t& error) {
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) error = last_error();
    return fd;
}

void close_file(int fd) {
    if (fd >= 0) ::close(fd);
}

// One successful read is enough: the result may be less than count, and 0 means end of file.
int64_t read_file(int fd, void* buffer, size_t count, uint16_t& error) {
    ssize_t n;
    do n = ::read(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0) error = last_error();
    return int64_t(n);
}

// Repeats short writes until everything is out or the host refuses. The caller must look at the
// returned count and disk_full as well as error.
size_t write_file(int fd, const void* buffer, size_t count, bool& disk_full, uint16_t& error) {
    disk_full = false;
    const char* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, bytes + done, count - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full disk is reported by flag, not by error. If 600 of 1000 bytes fit, the next write
        // fails with ENOSPC and the result is 600 with disk_full set.
        if (n == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
            disk_full = true;
        } else if (done == 0) {
            // Set only when nothing was written; after a partial write the short count is the only
            // sign.
            error = last_error();
        }
        break;
    }
    return done;
}

int64_t seek_file(int fd, int64_t offset, int whence, uint16_t& error) {
    int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    off_t at = ::lseek(fd, off_t(offset), how);
    if (at < 0) error = last_error();
    return int64_t(at);
}

// A length beyond the end extends the file with zeros; the file position does not move.
bool truncate_file(int fd, int64_t length, uint16_t& error) {
    int rc;
    do rc = ::ftruncate(fd, off_t(length));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) error = last_error();
    return rc == 0;
}

bool commit_file(int fd, uint16_t& error) {
    int rc;
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    // A device or pipe has nothing to commit.
    if (rc != 0 && errno != EINVAL && errno != EROFS) {
        error = last_error();
        return false;
    }
    return true;
}

namespace {

// The file about to be replaced hands its owner and permissions to the one taking its name, so
// that a file another user owns (the BBS host's, kept 0600) stays as it was set up: the owner and
// group where the host lets the process give them (only root may give a file away; a member of
// the group may give it that group), the read, write and execute bits always (set-user-ID,
// set-group-ID and sticky bits are not carried over). A refusal changes nothing else.
void keep_owner_and_mode(const std::string& from, const std::string& to) {
    struct stat old;
    if (::lstat(to.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    struct stat now;
    if (::lstat(from.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        // A refusal of both (a user who is not in the group) leaves the file the process's own.
        int refused = ::lchown(from.c_str(), old.st_uid, old.st_gid);
        if (refused != 0 && now.st_gid != old.st_gid)
            refused = ::lchown(from.c_str(), uid_t(-1), old.st_gid);
        static_cast<void>(refused);
    }
    // After the owner: a change of owner may clear bits the mode then sets again.
    (void)::chmod(from.c_str(), old.st_mode & 0777);
}

}  // namespace

bool replace_entry(const std::string& from, const std::string& to, uint16_t& error) {
    keep_owner_and_mode(from, to);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = last_error();
        return false;
    }
    size_t slash = to.rfind('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // the rename stands whether or not this reaches the disk
        ::close(fd);
    }
    return true;
}

bool remove_file(const std::string& path, uint16_t& error) {
    if (::unlink(path.c_str()) == 0) return true;
    error = last_error();
    return false;
}

bool rename_entry(const std::string& from, const std::string& to, uint16_t& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        error = last_error();
        return false;
    }
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing target, as DOS
    // does, and the old name goes only once the new one stands.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) {
        error = error_access_denied;
        return false;
    }
    struct stat st;
    if (::stat(to.c_str(), &st) == 0) {
        error = error_access_denied;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    error = last_error();
    return false;
}

bool lock_region(int fd, uint64_t offset, uint64_t length, bool lock, uint16_t& error) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = lock ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    int rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    if (rc != 0 && errno == EINVAL) {
        // A kernel without open-file-description locks: the process-wide kind still keeps other
        // nodes out.
        std::memset(&fl, 0, sizeof fl);
        fl.l_type = lock ? F_WRLCK : F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = off_t(offset);
        fl.l_len = off_t(length);
        rc = ::fcntl(fd, F_SETLK, &fl);
    }
    if (rc == 0) return true;
    error = (errno == EAGAIN || errno == EACCES) ? uint16_t(error_lock_violation) : last_error();
    return false;
}

// A path that cannot be resolved comes back unchanged, so paths_start still gets a root for a
// directory that does not exist.
std::string canonical_path(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string result(real);
    std::free(real);
    return result;
}

std::string working_directory() {
    char buffer[4096];
    // Falls back to the root when the directory was removed or its path does not fit the buffer,
    // so callers still get an absolute path.
    if (::getcwd(buffer, sizeof buffer) == nullptr) return "/";
    return buffer;
}

int64_t read_stdin(void* buffer, size_t count, uint16_t& error) {
    return read_file(0, buffer, count, error);
}

}  // namespace pc::host
