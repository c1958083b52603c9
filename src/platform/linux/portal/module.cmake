# The desktop portals (xdg-desktop-portal on the session bus): the remote desktop session that
# sends the paste key and shares the clipboard where the compositor offers nothing else (GNOME),
# and the global shortcuts that stand in for the trigger key. GDBus only; the clipboard serves
# what the data-control clipboard serves (its offer rules, no Wayland connection).
pkg_check_modules(NUPO_GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
nupo_linux_module(portal DEPS nupo_platform_linux_glib nupo_platform_linux_wayland PkgConfig::NUPO_GIO_UNIX)
