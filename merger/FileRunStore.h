#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "merger/MergeEngine.h"

// The sort path's runs in a temporary file beside the delta log, on its file system: a file
// with no name where the file system makes one, otherwise one named as the replace's
// temporary files are and unlinked as soon as it is open. Either way nothing is left behind
// when the merge ends or dies, and the next merge removes a name a crash left in between.
// The file is made when the first run is kept.
class FileRunStore final : public RunStore {
  public:
    explicit FileRunStore(std::string deltaLog);
    ~FileRunStore() override;
    FileRunStore(const FileRunStore&) = delete;
    FileRunStore& operator=(const FileRunStore&) = delete;

    bool Reserve(std::size_t n, std::uint64_t& at) override;
    bool Write(std::uint64_t at, const minime* samples, std::size_t n) override;
    bool Read(std::uint64_t at, minime* to, std::size_t n) override;
    std::string Error() const override;

  private:
    bool Open();
    void Fail(int err);

    const std::string deltaLog_;
    std::mutex mutex_;
    int fd_ = -1;
    bool tried_ = false;
    std::uint64_t next_ = 0;
    std::string error_;
};
