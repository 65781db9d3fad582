/*
 * Writes a file under a temporary name in the target's folder and renames it over the target on
 * commit, so the target's name never refers to half-written data. The order is open, write as
 * often as needed, then commit; an object destroyed without a successful commit removes its
 * temporary file. The first failure is kept, and it makes later writes and the commit fail too.
 */
#include "base/safe_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {

namespace {

constexpr std::size_t kStreamBuffer = 1 << 20;

std::atomic<unsigned> g_tempCounter{0};

std::string errnoText(int e) { return e != 0 ? std::strerror(e) : "unknown error"; }

} // namespace

TSafeFile::TSafeFile(std::filesystem::path target) : m_target(std::move(target)) {}

TSafeFile::~TSafeFile() {
    if (!m_committed) discard();
}

void TSafeFile::fail(int errnoValue, const std::string& what) {
    if (m_failed) return;
    m_failed = true;
    m_errno = errnoValue;
    m_error = what + ": " + errnoText(errnoValue);
}

// For failures that the caller finds itself: the message carries the given reason instead of the
// system's text for the error number.
void TSafeFile::setFailed(int errnoValue, const std::string& reason) {
    if (m_failed) return;
    m_failed = true;
    m_errno = errnoValue;
    m_error = m_target.string() + ": " + reason;
}

bool TSafeFile::open() {
    if (m_file != nullptr || m_failed) return !m_failed;
    if (m_target.filename().empty()) {
        fail(EISDIR, m_target.string());
        return false;
    }
    std::filesystem::path folder = m_target.parent_path();
    if (folder.empty()) folder = ".";
    // For out.png, process 812 and counter 0 the name is .out.png.812-0.tmp. The process id
    // separates programs, the counter separates files within one.
    std::string base(1, '.');
    base += m_target.filename().string();
    int fd = -1;
    // The mode before the umask, so the finished file gets the user's usual permissions.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const unsigned n = g_tempCounter.fetch_add(1, std::memory_order_relaxed);
        m_temp =
            folder / (base + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp");
        fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL refuses a name that exists, and only that case is worth another number; other
        // errors would just repeat.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int e = errno;
        // The name may belong to another file here, so it is forgotten before discard could delete
        // it.
        m_temp.clear();
        fail(e, m_target.string());
        return false;
    }
    m_file = ::fdopen(fd, "wb");
    if (m_file == nullptr) {
        const int e = errno;
        ::close(fd);
        ::unlink(m_temp.c_str());
        m_temp.clear();
        fail(e, m_target.string());
        return false;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, kStreamBuffer);
    return true;
}

bool TSafeFile::write(const void* data, std::size_t size) noexcept {
    if (m_failed || m_file == nullptr) return false;
    if (size == 0) return true;
    // fwrite need not set errno, so a stale value is cleared and EIO stands in when none is given.
    errno = 0;
    if (std::fwrite(data, 1, size, m_file) != size) {
        fail(errno != 0 ? errno : EIO, m_target.string());
        return false;
    }
    return true;
}

bool TSafeFile::commit() {
    if (m_file == nullptr && !m_failed) fail(EBADF, m_target.string());
    if (!m_failed) {
        errno = 0;
        // fsync covers only what has reached the system, hence the flush first.
        if (std::fflush(m_file) != 0 || std::ferror(m_file)) {
            fail(errno != 0 ? errno : EIO, m_target.string());
        } else if (::fsync(::fileno(m_file)) != 0 && errno != EINVAL && errno != EROFS) {
            fail(errno, m_target.string());
        }
    }
    if (m_file != nullptr) {
        errno = 0;
        // Closed even after a failure, and before the rename, because closing can still report a
        // write error.
        const int rc = std::fclose(m_file);
        m_file = nullptr;
        if (rc != 0) fail(errno != 0 ? errno : EIO, m_target.string());
    }
    if (!m_failed && ::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        fail(errno, m_target.string());
    }
    if (m_failed) {
        discard();
        return false;
    }
    m_committed = true;
    m_temp.clear();
    // Make the rename itself durable; failing here loses nothing already written.
    std::filesystem::path folder = m_target.parent_path();
    if (folder.empty()) folder = ".";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void TSafeFile::discard() noexcept {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

} // namespace kel
