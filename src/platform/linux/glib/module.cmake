# GLib and GDBus pieces every backend shares: a GLib main loop on a thread of its own, and
# private connections to the message buses. Nothing of a window system.
pkg_check_modules(NUPO_GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
nupo_linux_module(glib DEPS PkgConfig::NUPO_GLIB Threads::Threads)
