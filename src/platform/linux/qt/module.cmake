# Qt 6 widgets: the executor on the GUI event loop, the tray icon and its menu, the HUD window,
# the application object and the single-instance name on the session bus.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets DBus)
pkg_check_modules(NUPO_XCB REQUIRED IMPORTED_TARGET xcb)
# The HUD window draws the rows of the HUD's logic.
nupo_linux_module(qt DEPS Qt6::Widgets Qt6::Gui Qt6::DBus Qt6::Core PkgConfig::NUPO_XCB nupo_app_hud
                  nupo_platform_linux_wayland)

# The tests draw the application's own status menu and run the whole application in the
# desktop session; those targets are made after this file is read.
function(nupo_qt_link_consumers)
  foreach(target test_platform_linux_qt test_platform_linux_qt_x11 test_platform_linux_qt_wayland)
    if(TARGET ${target})
      target_link_libraries(${target} PRIVATE nupo_app_shell)
    endif()
  endforeach()
  foreach(target test_platform_linux_qt_x11 test_platform_linux_qt_wayland)
    if(TARGET ${target} AND TARGET nupo2)
      add_dependencies(${target} nupo2)
      target_compile_definitions(${target} PRIVATE NUPO2_EXECUTABLE="$<TARGET_FILE:nupo2>")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL nupo_qt_link_consumers)
