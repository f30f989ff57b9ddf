#pragma once
// A folder whose path is longer than the system takes in one path name
// (PATH_MAX), with git's folder and a link to it inside, for the checks
// that keep writes out of ".git". No path string that long can be passed
// to the system, so the folder is made and read through descriptors.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <string>

namespace skelvane::test {

// Below `base`: the folder `near`, whose path is 150 bytes short of the
// limit, and in it the folder `far` (a name of 200 bytes), past the limit,
// holding the folder ".git" (with a file "config") and the link "gitlink"
// to it. `farFd` is a descriptor of `far`, closed with the object.
struct DeepFolders {
    explicit DeepFolders(const std::string& base) : near(base) {
        while (near.size() < PATH_MAX - 150)
            near += "/" + std::string(std::min<size_t>(200, PATH_MAX - 150 - near.size()), 'd');
        std::filesystem::create_directories(near);
        const int nearFd = ::open(near.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        EXPECT_EQ(::mkdirat(nearFd, far.c_str(), 0700), 0);
        farFd = ::openat(nearFd, far.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(nearFd);
        EXPECT_EQ(::mkdirat(farFd, ".git", 0700), 0);
        EXPECT_EQ(::symlinkat(".git", farFd, "gitlink"), 0);
        const int config = ::openat(farFd, ".git/config", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::write(config, "kept", 4), 4);
        ::close(config);
    }
    ~DeepFolders() { ::close(farFd); }
    DeepFolders(const DeepFolders&) = delete;
    DeepFolders& operator=(const DeepFolders&) = delete;

    // The names in `far`'s ".git" folder, each with its bytes.
    std::map<std::string, std::string> gitListing() const {
        std::map<std::string, std::string> out;
        const int git = ::openat(farFd, ".git", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = git >= 0 ? ::fdopendir(git) : nullptr;
        EXPECT_NE(dir, nullptr);
        if (!dir) return out;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string& bytes = out[name];
            const int fd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_CLOEXEC);
            char buf[256];
            for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
                bytes.append(buf, static_cast<size_t>(n));
            if (fd >= 0) ::close(fd);
        }
        ::closedir(dir);
        return out;
    }

    std::string near;
    const std::string far = std::string(200, 'f');
    int farFd = -1;
};

}  // namespace skelvane::test
