# No library here: this folder's tests put the paste path together from the real clipboard,
# keys and accessibility of the other folders. Their program is made once the whole tree has
# been read, when every target it needs exists.
if(NUPO_BUILD_TESTS)
  cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL include
    "${PROJECT_SOURCE_DIR}/tests/platform/linux/integration/targets.cmake")
endif()
