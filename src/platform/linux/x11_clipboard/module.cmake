# The X11 selections (CLIPBOARD, PRIMARY) as the Pasteboard port: Xlib for the selection
# protocol, XFixes for the owner-change events behind the change count.
find_package(Threads REQUIRED)
pkg_check_modules(NUPO_X11_CLIPBOARD REQUIRED IMPORTED_TARGET x11 xfixes)
nupo_linux_module(x11_clipboard DEPS nupo_platform_linux_x11 PkgConfig::NUPO_X11_CLIPBOARD Threads::Threads)
