# The HUD on Wayland: an overlay surface of the compositor's layer shell, drawn with Qt into
# shared memory, and, where there is no layer shell, desktop notifications. The protocols'
# client glue is generated with wayland-scanner: the layer shell from wlr-protocols (on Debian
# 12 only inside librust-wayland-protocols-dev), xdg-shell (which the layer shell refers to)
# and xdg-output from wayland-protocols.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui DBus)
pkg_check_modules(NUPO_WAYLAND_HUD_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(NUPO_WAYLAND_HUD_SCANNER_FROM_PC wayland-scanner wayland_scanner)
find_program(NUPO_WAYLAND_SCANNER NAMES wayland-scanner HINTS "${NUPO_WAYLAND_HUD_SCANNER_FROM_PC}" REQUIRED)
pkg_get_variable(NUPO_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT NUPO_WAYLAND_PROTOCOLS_DIR)
  set(NUPO_WAYLAND_PROTOCOLS_DIR "/usr/share/wayland-protocols")
endif()

pkg_get_variable(NUPO_WLR_PROTOCOLS_DIR wlr-protocols pkgdatadir)
file(GLOB NUPO_WLR_LAYER_SHELL_CANDIDATES
  "${NUPO_WLR_PROTOCOLS_DIR}/unstable/wlr-layer-shell-unstable-v1.xml"
  "/usr/share/wlr-protocols/unstable/wlr-layer-shell-unstable-v1.xml"
  "/usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable/wlr-layer-shell-unstable-v1.xml")
set(nupo_wlr_layer_shell_default "")
if(NUPO_WLR_LAYER_SHELL_CANDIDATES)
  list(GET NUPO_WLR_LAYER_SHELL_CANDIDATES 0 nupo_wlr_layer_shell_default)
endif()
set(NUPO_WLR_LAYER_SHELL_XML "${nupo_wlr_layer_shell_default}" CACHE FILEPATH
    "wlr-layer-shell-unstable-v1.xml, the layer shell protocol's description")
if(NOT EXISTS "${NUPO_WLR_LAYER_SHELL_XML}")
  message(FATAL_ERROR "wlr-layer-shell-unstable-v1.xml not found: install librust-wayland-protocols-dev "
                      "(scripts/install-deps) or set NUPO_WLR_LAYER_SHELL_XML")
endif()

set(nupo_hud_generated "${CMAKE_CURRENT_BINARY_DIR}/wayland_hud_protocols")
file(MAKE_DIRECTORY "${nupo_hud_generated}")
set(nupo_hud_protocol_sources "")
foreach(protocol
    "wlr-layer-shell-unstable-v1=${NUPO_WLR_LAYER_SHELL_XML}"
    "xdg-shell=${NUPO_WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml"
    "xdg-output-unstable-v1=${NUPO_WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml")
  string(REPLACE "=" ";" parts "${protocol}")
  list(GET parts 0 name)
  list(GET parts 1 xml)
  add_custom_command(
    OUTPUT "${nupo_hud_generated}/${name}-client-protocol.h" "${nupo_hud_generated}/${name}-protocol.c"
    COMMAND "${NUPO_WAYLAND_SCANNER}" client-header "${xml}" "${nupo_hud_generated}/${name}-client-protocol.h"
    COMMAND "${NUPO_WAYLAND_SCANNER}" private-code "${xml}" "${nupo_hud_generated}/${name}-protocol.c"
    DEPENDS "${xml}"
    VERBATIM)
  list(APPEND nupo_hud_protocol_sources "${nupo_hud_generated}/${name}-client-protocol.h"
       "${nupo_hud_generated}/${name}-protocol.c")
endforeach()

nupo_linux_module(wayland_hud DEPS nupo_platform_linux_qt Qt6::Gui Qt6::DBus Qt6::Core
                  PkgConfig::NUPO_WAYLAND_HUD_CLIENT nupo_app_hud)
target_sources(nupo_platform_linux_wayland_hud PRIVATE ${nupo_hud_protocol_sources})
target_include_directories(nupo_platform_linux_wayland_hud PRIVATE "${nupo_hud_generated}")

# The tests share the Qt test application and the Wayland client helpers of their neighbours.
function(nupo_wayland_hud_test_support)
  foreach(target test_platform_linux_wayland_hud test_platform_linux_wayland_hud_wayland)
    if(TARGET ${target})
      target_sources(${target} PRIVATE
        "${PROJECT_SOURCE_DIR}/tests/platform/linux/qt/support/qt_test_application.cpp"
        "${PROJECT_SOURCE_DIR}/tests/platform/linux/wayland/support/wayland_clients.cpp")
      target_link_libraries(${target} PRIVATE Qt6::Widgets)
    endif()
  endforeach()
  # A test plays another layer client (a dock that reserves space) with the same protocol glue.
  if(TARGET test_platform_linux_wayland_hud_wayland)
    target_include_directories(test_platform_linux_wayland_hud_wayland PRIVATE
      "${PROJECT_BINARY_DIR}/src/platform/linux/wayland_hud_protocols")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL nupo_wayland_hud_test_support)
