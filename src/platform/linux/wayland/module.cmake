# The Wayland backend: the clipboard through the compositor's data-control protocol. The
# protocol's client glue is generated at build time with wayland-scanner from the description
# installed on the system (wlr-protocols where packaged; on Debian 12 only the copy inside
# librust-wayland-protocols-dev has it).
find_package(Threads REQUIRED)
pkg_check_modules(NUPO_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(NUPO_WAYLAND_SCANNER_FROM_PC wayland-scanner wayland_scanner)
find_program(NUPO_WAYLAND_SCANNER NAMES wayland-scanner HINTS "${NUPO_WAYLAND_SCANNER_FROM_PC}" REQUIRED)

pkg_get_variable(NUPO_WLR_PROTOCOLS_DIR wlr-protocols pkgdatadir)
file(GLOB NUPO_WLR_DATA_CONTROL_CANDIDATES
  "${NUPO_WLR_PROTOCOLS_DIR}/unstable/wlr-data-control-unstable-v1.xml"
  "/usr/share/wlr-protocols/unstable/wlr-data-control-unstable-v1.xml"
  "/usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable/wlr-data-control-unstable-v1.xml")
set(nupo_wlr_data_control_default "")
if(NUPO_WLR_DATA_CONTROL_CANDIDATES)
  list(GET NUPO_WLR_DATA_CONTROL_CANDIDATES 0 nupo_wlr_data_control_default)
endif()
set(NUPO_WLR_DATA_CONTROL_XML "${nupo_wlr_data_control_default}" CACHE FILEPATH
    "wlr-data-control-unstable-v1.xml, the data-control protocol's description")
if(NOT EXISTS "${NUPO_WLR_DATA_CONTROL_XML}")
  message(FATAL_ERROR "wlr-data-control-unstable-v1.xml not found: install librust-wayland-protocols-dev "
                      "(scripts/install-deps) or set NUPO_WLR_DATA_CONTROL_XML")
endif()

set(nupo_wayland_generated "${CMAKE_CURRENT_BINARY_DIR}/wayland_protocols")
file(MAKE_DIRECTORY "${nupo_wayland_generated}")
add_custom_command(
  OUTPUT "${nupo_wayland_generated}/wlr-data-control-unstable-v1-client-protocol.h"
         "${nupo_wayland_generated}/wlr-data-control-unstable-v1-protocol.c"
  COMMAND "${NUPO_WAYLAND_SCANNER}" client-header "${NUPO_WLR_DATA_CONTROL_XML}"
          "${nupo_wayland_generated}/wlr-data-control-unstable-v1-client-protocol.h"
  COMMAND "${NUPO_WAYLAND_SCANNER}" private-code "${NUPO_WLR_DATA_CONTROL_XML}"
          "${nupo_wayland_generated}/wlr-data-control-unstable-v1-protocol.c"
  DEPENDS "${NUPO_WLR_DATA_CONTROL_XML}"
  VERBATIM)

nupo_linux_module(wayland DEPS PkgConfig::NUPO_WAYLAND Threads::Threads)
target_sources(nupo_platform_linux_wayland PRIVATE
  "${nupo_wayland_generated}/wlr-data-control-unstable-v1-client-protocol.h"
  "${nupo_wayland_generated}/wlr-data-control-unstable-v1-protocol.c")
target_include_directories(nupo_platform_linux_wayland PRIVATE "${nupo_wayland_generated}")

# xdg-activation: the token a second launch hands to the running program (wayland-protocols).
pkg_get_variable(NUPO_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
set(nupo_xdg_activation_xml "${NUPO_WAYLAND_PROTOCOLS_DIR}/staging/xdg-activation/xdg-activation-v1.xml")
if(NOT EXISTS "${nupo_xdg_activation_xml}")
  message(FATAL_ERROR "xdg-activation-v1.xml not found: install wayland-protocols (scripts/install-deps)")
endif()
add_custom_command(
  OUTPUT "${nupo_wayland_generated}/xdg-activation-v1-client-protocol.h"
         "${nupo_wayland_generated}/xdg-activation-v1-protocol.c"
  COMMAND "${NUPO_WAYLAND_SCANNER}" client-header "${nupo_xdg_activation_xml}"
          "${nupo_wayland_generated}/xdg-activation-v1-client-protocol.h"
  COMMAND "${NUPO_WAYLAND_SCANNER}" private-code "${nupo_xdg_activation_xml}"
          "${nupo_wayland_generated}/xdg-activation-v1-protocol.c"
  DEPENDS "${nupo_xdg_activation_xml}"
  VERBATIM)
target_sources(nupo_platform_linux_wayland PRIVATE
  "${nupo_wayland_generated}/xdg-activation-v1-client-protocol.h"
  "${nupo_wayland_generated}/xdg-activation-v1-protocol.c")
