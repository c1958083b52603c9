# The paste path on the real desktop: the application's PasteController over the X11
# pasteboards, the XTest key synthesizer and the AT-SPI accessibility and secure input, driving
# real programs (a Qt line edit, zenity, xterm). The other folders' test helpers are compiled
# in rather than copied: their child processes, selection owners and XTest desktop.
if(NOT TARGET nupo_x11_input_paste_target OR NOT TARGET nupo_desktop_test_window)
  return()
endif()
set(nupo_integration_dir "${PROJECT_SOURCE_DIR}/tests/platform/linux")
file(GLOB nupo_integration_sources CONFIGURE_DEPENDS "${nupo_integration_dir}/integration/*_x11_test.cpp"
  "${nupo_integration_dir}/integration/support/*.cpp")
add_executable(test_platform_linux_integration_x11 ${nupo_integration_sources}
  "${nupo_integration_dir}/x11_clipboard/support/child_process.cpp"
  "${nupo_integration_dir}/x11_clipboard/support/foreign_owner.cpp"
  "${nupo_integration_dir}/x11_clipboard/support/selection_probe.cpp"
  "${nupo_integration_dir}/x11_input/support/x11_test_desktop.cpp"
  "${nupo_integration_dir}/desktop/support/desktop_test_support.cpp")
target_link_libraries(test_platform_linux_integration_x11 PRIVATE nupo_app_paste
  nupo_platform_linux_x11_clipboard nupo_platform_linux_x11_input nupo_platform_linux_desktop
  GTest::gmock GTest::gtest_main)
target_include_directories(test_platform_linux_integration_x11 PRIVATE "${PROJECT_SOURCE_DIR}/tests")
nupo_warnings(test_platform_linux_integration_x11)
add_dependencies(test_platform_linux_integration_x11 nupo_x11_input_paste_target nupo_desktop_test_window)
target_compile_definitions(test_platform_linux_integration_x11 PRIVATE
  NUPO_PASTE_TARGET="$<TARGET_FILE:nupo_x11_input_paste_target>"
  NUPO_DESKTOP_TEST_WINDOW="$<TARGET_FILE:nupo_desktop_test_window>")
gtest_discover_tests(test_platform_linux_integration_x11 PROPERTIES LABELS x11 DISCOVERY_TIMEOUT 60)
