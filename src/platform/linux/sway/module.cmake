# sway's IPC socket (i3-ipc framing over $SWAYSOCK): the focused window's app id, process and
# shell, and focus changes as they happen. Needs no Wayland connection of its own.
find_package(Threads REQUIRED)
nupo_linux_module(sway DEPS nupo_core_io nlohmann_json::nlohmann_json Threads::Threads)

# The session tests start real clients with the desktop tests' child-process helper.
function(nupo_sway_test_additions)
  if(TARGET test_platform_linux_sway_wayland)
    target_sources(test_platform_linux_sway_wayland PRIVATE
      "${PROJECT_SOURCE_DIR}/tests/platform/linux/desktop/support/desktop_test_support.cpp")
    target_link_libraries(test_platform_linux_sway_wayland PRIVATE nupo_platform_linux_glib)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL nupo_sway_test_additions)
