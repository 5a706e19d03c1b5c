// Whole runs of the program for tests: a private install over a copy of the data, and a run
// with its status and everything it printed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <system_error>

// A program of its own with a copy of the data beside it, for runs over changed data, or for runs
// that write the player's files (a finished trial's records) where the build's data must stay as
// built: the program finds "..\\data" beside its own folder. bShipped copies the shipped tree,
// departures and all, instead of the first design's. Returns the program's path.
inline std::string PrivateInstall(const std::string &folder, bool bShipped = false)
{
    namespace fs = std::filesystem;
    const std::string bin = bShipped ? PLIM_SHIPPED_BIN_DIR : PLIM_BIN_DIR;
    std::error_code error;
    fs::create_directories(folder + "bin", error);
    const std::string program = folder + "bin/plim";
    fs::remove(program, error);
    // A hard link keeps the sanitizer build's large program from being copied for every case.
    fs::create_hard_link(bin + "/plim", program, error);
    if (error)
        fs::copy_file(bin + "/plim", program, fs::copy_options::overwrite_existing, error);
    fs::remove_all(folder + "data", error);
    fs::copy(bShipped ? PLIM_SHIPPED_DATA_DIR : PLIM_DATA_DIR, folder + "data", fs::copy_options::recursive, error);
    return program;
}

struct PlimRun
{
    int status;
    std::string output;
};

// Runs a program with variables set in its environment ("NAME=value ...").
inline PlimRun RunProgram(const std::string &environment, const std::string &program, const std::string &arguments)
{
    // A sanitizer build checks for leaks at exit; the program's own report covers the engine pool.
    std::string command = environment + " " + program + " " + arguments + " 2>&1";
    PlimRun run = {-1, ""};
    FILE *pPipe = popen(command.c_str(), "r");
    if (!pPipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pPipe)) > 0)
        run.output.append(buffer, n);
    int status = pclose(pPipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline PlimRun RunPlim(const std::string &arguments, const std::string &program = PLIM_BIN_DIR "/plim")
{
    return RunProgram("", program, arguments);
}
