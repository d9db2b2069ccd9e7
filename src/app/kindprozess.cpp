#include "app/kindprozess.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace zuq::app {
namespace {

std::vector<char *> argv_bilden(const std::vector<std::string> &argumente) {
    std::vector<char *> argv;
    argv.reserve(argumente.size() + 1);
    for (const auto &a : argumente)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// This process's environment without the database key: no viewer or dialog needs it, and a child's
// environment can be read by other programs of the same user for as long as the child runs.
std::vector<char *> umgebung_ohne_schluessel() {
    std::vector<char *> umgebung;
    for (char **eintrag = environ; eintrag && *eintrag; ++eintrag)
        if (std::strncmp(*eintrag, "ZUQ_DB_KEY=", 11) != 0)
            umgebung.push_back(*eintrag);
    umgebung.push_back(nullptr);
    return umgebung;
}

// Spawns with the given file actions; returns the pid or the errno of the failure.
std::expected<pid_t, int> spawnen(const std::vector<std::string> &argumente, posix_spawn_file_actions_t *aktionen) {
    if (argumente.empty())
        return std::unexpected(EINVAL);
    auto argv = argv_bilden(argumente);
    auto umgebung = umgebung_ohne_schluessel();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], aktionen, nullptr, argv.data(), umgebung.data());
    if (rc != 0)
        return std::unexpected(rc);
    return pid;
}

int warten(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::expected<KindErgebnis, std::string> programm_ausfuehren(const std::vector<std::string> &argumente) {
    int rohr[2];
    if (pipe2(rohr, O_CLOEXEC) != 0)
        return std::unexpected(std::string(std::strerror(errno)));
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_addopen(&aktionen, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&aktionen, rohr[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&aktionen, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The server's sockets are opened without close-on-exec: a child (and the viewer it starts, which may
    // outlive this process) would otherwise hold the listening port and client connections open.
    posix_spawn_file_actions_addclosefrom_np(&aktionen, STDERR_FILENO + 1);
    auto pid = spawnen(argumente, &aktionen);
    posix_spawn_file_actions_destroy(&aktionen);
    close(rohr[1]);
    if (!pid) {
        close(rohr[0]);
        return std::unexpected(std::string(std::strerror(pid.error())));
    }
    KindErgebnis ergebnis;
    char puffer[4096];
    for (;;) {
        ssize_t n = read(rohr[0], puffer, sizeof puffer);
        if (n > 0) {
            ergebnis.ausgabe.append(puffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(rohr[0]);
    ergebnis.status = warten(*pid);
    return ergebnis;
}

std::expected<void, std::string> programm_starten(const std::vector<std::string> &argumente) {
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_addclosefrom_np(&aktionen, STDERR_FILENO + 1); // see programm_ausfuehren
    auto pid = spawnen(argumente, &aktionen);
    posix_spawn_file_actions_destroy(&aktionen);
    if (!pid)
        return std::unexpected(std::string(std::strerror(pid.error())));
    // Reaped on a thread of its own so that no zombie stays and the caller never waits.
    std::thread([p = *pid] { warten(p); }).detach();
    return {};
}

std::expected<void, std::string> mit_standardprogramm_oeffnen(const std::string &pfad) {
    return programm_starten({"xdg-open", pfad});
}

std::expected<void, std::string> ordner_im_dateimanager_oeffnen(const std::string &pfad) {
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_addopen(&aktionen, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&aktionen, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&aktionen, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&aktionen, STDERR_FILENO + 1); // see programm_ausfuehren
    auto pid = spawnen({"xdg-open", pfad}, &aktionen);
    posix_spawn_file_actions_destroy(&aktionen);
    if (!pid)
        return std::unexpected(std::string(std::strerror(pid.error())));
    std::thread([p = *pid] { warten(p); }).detach();
    return {};
}

} // namespace zuq::app
