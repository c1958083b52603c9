# Keys, mouse buttons and session notifications of the X11 desktop (XInput2 raw events, the
# active window, logind and the screen saver over D-Bus), and synthetic keystrokes with XTest.
pkg_check_modules(nupo_x11_input REQUIRED IMPORTED_TARGET x11 xi xtst gio-2.0)
nupo_linux_module(x11_input DEPS nupo_platform_linux_x11 nupo_platform_linux_session nupo_platform_linux_event_subscribers PkgConfig::nupo_x11_input Threads::Threads)

if(NUPO_BUILD_TESTS)
  # "Another program" for the paste tests: a Qt window with one line edit.
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
  add_executable(nupo_x11_input_paste_target
    "${PROJECT_SOURCE_DIR}/tests/platform/linux/x11_input/helper/paste_target.cpp")
  target_link_libraries(nupo_x11_input_paste_target PRIVATE Qt6::Widgets)
  nupo_warnings(nupo_x11_input_paste_target)
endif()

# The desktop tests and the benchmark drive the real hotkey monitor; their targets appear after
# this folder, so they are linked once the whole tree is read.
function(nupo_x11_input_link_consumers)
  if(TARGET test_platform_linux_x11_input_x11)
    target_link_libraries(test_platform_linux_x11_input_x11 PRIVATE nupo_app_hotkey_monitor)
    add_dependencies(test_platform_linux_x11_input_x11 nupo_x11_input_paste_target)
    target_compile_definitions(test_platform_linux_x11_input_x11 PRIVATE
      NUPO_PASTE_TARGET="$<TARGET_FILE:nupo_x11_input_paste_target>")
  endif()
  if(TARGET bench_x11_input)
    target_link_libraries(bench_x11_input PRIVATE nupo_platform_linux_x11_input nupo_app_hotkey_monitor)
    target_compile_definitions(bench_x11_input PRIVATE NUPO_X11_INPUT_BENCH=1)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL nupo_x11_input_link_consumers)
