# Qt 6 widgets: the executor on the GUI event loop, the tray icon and its menu, the HUD window,
# the application object and the single-instance name on the session bus.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets DBus)
nupo_linux_module(qt DEPS Qt6::Widgets Qt6::Gui Qt6::DBus Qt6::Core)
