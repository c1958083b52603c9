// nupo2-child-guard PARENT-PID PROGRAM [ARGUMENT...]
//
// Runs PROGRAM in its own place so that it dies with the process that started it, even when
// that process is killed outright: the kernel sends SIGKILL to us at the parent's death, and
// the setting survives the exec. posix_spawn cannot ask for that itself.

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 127;
    char* end = nullptr;
    const long parent = std::strtol(argv[1], &end, 10);
    if (!end || *end != '\0' || parent <= 1) return 127;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return 127;
    // The parent may have gone before the line above took effect.
    if (getppid() != static_cast<pid_t>(parent)) return 0;
    execv(argv[2], argv + 2);
    return 127;
}
