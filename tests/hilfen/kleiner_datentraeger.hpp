#pragma once
// A small file system of the test process alone, to be filled until it refuses every byte: the data folder on a
// full disk. The harness puts its data folder under TMPDIR, which `TmpdirAuf` points at the small disk.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace zuq::test {

// A small tmpfs of this test process alone: in a mount namespace of its own where that is possible, so that
// it vanishes with the process even when the test is killed.
class KleinerDatentraeger {
public:
    KleinerDatentraeger() {
        std::random_device z;
        ort_ = std::filesystem::temp_directory_path() / ("zuq-voll-" + std::to_string(z()) + "-" + std::to_string(z()));
        std::filesystem::create_directories(ort_);
        if (::unshare(CLONE_NEWNS) == 0)
            (void)::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (::mount("tmpfs", ort_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=0700") != 0) {
            grund_ = std::strerror(errno);
            return;
        }
        eingehaengt_ = true;
    }
    ~KleinerDatentraeger() {
        if (eingehaengt_)
            ::umount2(ort_.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove_all(ort_, ec);
    }
    bool eingehaengt() const { return eingehaengt_; }
    const std::string &grund() const { return grund_; }
    const std::filesystem::path &ort() const { return ort_; }

    // Writes until the disk refuses every further byte.
    void fuellen() {
        int fd = ::open((ort_ / "fueller").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::string block(4096, 'x');
        for (std::size_t n = block.size(); n > 0; n /= 2)
            while (::write(fd, block.data(), n) == static_cast<ssize_t>(n)) {
            }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }
    void leeren() { std::filesystem::remove(ort_ / "fueller"); }

private:
    std::filesystem::path ort_;
    bool eingehaengt_ = false;
    std::string grund_;
};

// The page harness puts its data folder under TMPDIR: here on the small disk.
struct TmpdirAuf {
    explicit TmpdirAuf(const std::filesystem::path &ort) {
        if (const char *alt = std::getenv("TMPDIR"))
            alt_ = alt;
        ::setenv("TMPDIR", ort.c_str(), 1);
    }
    ~TmpdirAuf() {
        if (alt_)
            ::setenv("TMPDIR", alt_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::optional<std::string> alt_;
};

} // namespace zuq::test
