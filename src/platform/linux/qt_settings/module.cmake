# The settings window in Qt 6 widgets, drawn from the settings model; its tasks run on the Qt
# executor.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)
nupo_linux_module(qt_settings DEPS nupo_app_settings nupo_platform_linux_qt Qt6::Widgets Qt6::Gui Qt6::Core)
