# GStreamer 1.22: the microphone (pulsesrc, level, AAC in MP4) and short sounds (appsrc, wavparse).
pkg_check_modules(NUPO_GST REQUIRED IMPORTED_TARGET GLOBAL gstreamer-1.0>=1.22 gstreamer-app-1.0>=1.22)
nupo_linux_module(gstreamer DEPS nupo_platform_linux_glib PkgConfig::NUPO_GST)

# The desktop tests record through the application's recorder and play its chime, and check the
# files with GStreamer's discoverer; the latency benchmark records too. Those targets are made
# after this file is read, so they are linked once the whole project has been read.
pkg_check_modules(NUPO_GST_PBUTILS REQUIRED IMPORTED_TARGET GLOBAL gstreamer-pbutils-1.0>=1.22)
function(nupo_gstreamer_link_consumers)
  if(TARGET test_platform_linux_gstreamer_x11)
    target_link_libraries(test_platform_linux_gstreamer_x11 PRIVATE nupo_app_recorder nupo_app_sound
      PkgConfig::NUPO_GST_PBUTILS)
  endif()
  if(TARGET bench_gstreamer_record)
    target_link_libraries(bench_gstreamer_record PRIVATE nupo_platform_linux_gstreamer nupo_app_recorder)
    target_compile_definitions(bench_gstreamer_record PRIVATE NUPO_BENCH_GSTREAMER=1)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL nupo_gstreamer_link_consumers)
