# Programs started for the user and the services the program runs for itself (posix_spawn,
# pidfds, one reaper thread); no desktop library, so the engines' tests can use it too.
nupo_linux_module(process DEPS Threads::Threads)
