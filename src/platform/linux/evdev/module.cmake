# Keys and mouse buttons read straight from the kernel's input devices (/dev/input/event*),
# read-only: the hold-to-talk path of Wayland sessions, where no client sees other clients' keys.
find_package(Threads REQUIRED)
nupo_linux_module(evdev DEPS Threads::Threads)
