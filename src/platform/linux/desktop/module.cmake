# The rest of the desktop: the frontmost window (EWMH over Xlib, sway's IPC or AT-SPI), the focused accessible
# (libatspi), the screen lock, name owners, the file manager and the accessibility switch
# (GDBus); programs for the user (xdg-open, the sound settings) start through the process module.
pkg_check_modules(NUPO_DESKTOP_ATSPI REQUIRED IMPORTED_TARGET atspi-2)
pkg_check_modules(NUPO_DESKTOP_GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(NUPO_DESKTOP_X11 REQUIRED IMPORTED_TARGET x11 xres)
nupo_linux_module(desktop DEPS nupo_platform_linux_x11 nupo_platform_linux_sway nupo_platform_linux_session nupo_platform_linux_glib PkgConfig::NUPO_DESKTOP_ATSPI PkgConfig::NUPO_DESKTOP_GIO
  PkgConfig::NUPO_DESKTOP_X11 nupo_platform_linux_process Threads::Threads)

# The desktop tests capture the focus through the application's own capture code, and drive a
# small Qt window of their own. Both test programs are made later (tests/platform/linux), so
# this runs once the whole tree is configured.
function(nupo_desktop_test_additions)
  if(TARGET test_platform_linux_desktop_wayland)
    target_link_libraries(test_platform_linux_desktop_wayland PRIVATE nupo_app_paste)
  endif()
  if(NOT TARGET test_platform_linux_desktop_x11)
    return()
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  set(dir "${PROJECT_SOURCE_DIR}/tests/platform/linux/desktop/helpers")
  add_executable(nupo_desktop_test_window "${dir}/test_window.cpp")
  target_link_libraries(nupo_desktop_test_window PRIVATE Qt6::Widgets)
  nupo_warnings(nupo_desktop_test_window)
  target_link_libraries(test_platform_linux_desktop_x11 PRIVATE nupo_app_paste)
  add_dependencies(test_platform_linux_desktop_x11 nupo_desktop_test_window)
  target_compile_definitions(test_platform_linux_desktop_x11 PRIVATE
    NUPO_DESKTOP_TEST_WINDOW="$<TARGET_FILE:nupo_desktop_test_window>")
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL nupo_desktop_test_additions)
