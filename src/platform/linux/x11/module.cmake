# The process's Xlib connections: opening them (XInitThreads once), the one X error handler,
# and the error trap around requests that may fail.
pkg_check_modules(NUPO_X11 REQUIRED IMPORTED_TARGET x11)
nupo_linux_module(x11 DEPS PkgConfig::NUPO_X11 Threads::Threads)
