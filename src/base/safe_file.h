#pragma once

// All-or-nothing file writing: the bytes go to a temporary file in the target's
// folder, which is flushed to disk and renamed over the target only by commit().
// A writer that is destroyed without a successful commit removes its temporary file.

#include "base/file_result.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kel {

class TSafeFile {
  public:
    explicit TSafeFile(std::filesystem::path target);
    ~TSafeFile();
    TSafeFile(const TSafeFile&) = delete;
    TSafeFile& operator=(const TSafeFile&) = delete;

    // Creates the temporary file; false with error() set when that fails.
    bool open();
    // The temporary file as a buffered stream for libraries that write through stdio.
    std::FILE* stream() noexcept { return m_file; }
    // False once any write has failed; later writes are ignored.
    bool write(const void* data, std::size_t size) noexcept;
    // Flushes, syncs, closes and renames over the target. False with error() set on failure,
    // in which case the temporary file is gone and the target is untouched.
    bool commit();
    // Closes and removes the temporary file.
    void discard() noexcept;

    bool failed() const noexcept { return m_failed; }
    // "<file>: <reason>" for the first failure.
    const std::string& error() const noexcept { return m_error; }
    // errno of the first failure, 0 if none was recorded.
    int errorCode() const noexcept { return m_errno; }
    // Records a failure found by a library writing through stream().
    void setFailed(int errnoValue, const std::string& reason);

    const std::filesystem::path& target() const noexcept { return m_target; }
    const std::filesystem::path& tempPath() const noexcept { return m_temp; }

  private:
    void fail(int errnoValue, const std::string& what);

    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    std::FILE* m_file = nullptr;
    bool m_failed = false;
    bool m_committed = false;
    int m_errno = 0;
    std::string m_error;
};

// The message box text for a failed write of a BMP, PNG or Photoshop file.
inline constexpr const char* kWriteFailedMessage = "Could not write the picture file.";

inline TFileResult writeFailure(const TSafeFile& file) {
    return TFileResult::failure(kWriteFailedMessage, file.error());
}

} // namespace kel
