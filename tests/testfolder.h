// Scratch folders for tests that need files: one per test below the build tree's test output,
// emptied when made, with small helpers to write and read whole files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>
#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

// An empty folder named after the running test; returns its path with a trailing '/'.
inline std::string TestFolder_Make(void)
{
    const ::testing::TestInfo *pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(pInfo->test_suite_name()) + "." + pInfo->name();
    for (char &c : name)
    {
        if (c == '/')
            c = '_';
    }
    std::filesystem::path path = std::filesystem::path(PLIM_TEST_OUTPUT_DIR) / name;
    std::error_code error;
    std::filesystem::remove_all(path, error);
    std::filesystem::create_directories(path, error);
    return path.string() + "/";
}

// Writes a file, making its folders; false if that failed.
inline bool TestFolder_Write(const std::string &path, const std::string &bytes)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    FILE *pFile = std::fopen(path.c_str(), "wb");
    if (!pFile)
        return false;
    bool bWritten = std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    return std::fclose(pFile) == 0 && bWritten;
}

// The whole file, or an empty string with *pbFound false when it cannot be read.
inline std::string TestFolder_Read(const std::string &path, bool *pbFound = nullptr)
{
    std::string bytes;
    FILE *pFile = std::fopen(path.c_str(), "rb");
    if (pbFound)
        *pbFound = pFile != nullptr;
    if (!pFile)
        return bytes;
    char buffer[4096];
    size_t length;
    while ((length = std::fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        bytes.append(buffer, length);
    std::fclose(pFile);
    return bytes;
}

#ifndef _WIN32
// What stands at a path: nothing, link, file, folder, fifo, device, socket or other.
inline std::string TestFolder_KindAt(const std::string &path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return "nothing";
    if (S_ISLNK(info.st_mode))
        return "link";
    if (S_ISREG(info.st_mode))
        return "file";
    if (S_ISDIR(info.st_mode))
        return "folder";
    if (S_ISFIFO(info.st_mode))
        return "fifo";
    if (S_ISCHR(info.st_mode))
        return "device";
    if (S_ISSOCK(info.st_mode))
        return "socket";
    return "other";
}

// A character device node of its own in a scratch folder where this process may make one
// (root), else the system's /dev/NAME (which no one else can replace): a writer that goes wrong
// never touches the system's. NAME is "null" (minor 3) or "full" (minor 7).
inline std::string TestFolder_Device(const std::string &folder, const char *pName, unsigned minor)
{
    const std::string path = folder + pName;
    if (geteuid() == 0 && mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0)
        return path;
    return std::string("/dev/") + pName;
}

// While it lives, writes past a size fail (the signal they would raise is ignored), as on a full disk.
struct TestFolder_FileSizeLimit
{
    rlimit saved;
    void (*pSavedHandler)(int);
    explicit TestFolder_FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        pSavedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {bytes, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TestFolder_FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, pSavedHandler);
    }
};
#endif
