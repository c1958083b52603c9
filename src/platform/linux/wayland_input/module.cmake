# Keys, mouse buttons, application switches and session notifications of a Wayland desktop:
# evdev for the keys (no Wayland client sees another's), sway's IPC or the accessibility bus for
# the switches, the program's SessionWatch for sleep and lock.
find_package(Threads REQUIRED)
nupo_linux_module(wayland_input DEPS nupo_platform_linux_evdev nupo_platform_linux_sway nupo_platform_linux_event_subscribers
  nupo_platform_linux_session
  nupo_platform_linux_glib Threads::Threads)

# The unit tests drive the source with the evdev and sway tests' stand-ins.
function(nupo_wayland_input_test_additions)
  set(dir "${PROJECT_SOURCE_DIR}/tests/platform/linux")
  foreach(target test_platform_linux_wayland_input test_platform_linux_wayland_input_wayland)
    if(TARGET ${target})
      target_sources(${target} PRIVATE "${dir}/evdev/support/socket_device_access.cpp"
        "${dir}/sway/support/fake_sway.cpp")
    endif()
  endforeach()
  if(TARGET test_platform_linux_wayland_input_wayland)
    target_sources(test_platform_linux_wayland_input_wayland PRIVATE
      "${dir}/desktop/support/desktop_test_support.cpp")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL nupo_wayland_input_test_additions)
