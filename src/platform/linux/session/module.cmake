# The session as the message buses tell it (screen savers, logind): locked or not, and the
# notifications that end a recording. No window system, so every desktop backend shares it.
nupo_linux_module(session DEPS nupo_platform_linux_glib)
