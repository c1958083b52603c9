#The monitors and observers registered with a desktop event source, shared by the X11 and the
#Wayland sources : who gets which event, and removal that waits for a running handler.
nupo_linux_module(event_subscribers)
