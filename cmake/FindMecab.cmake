# MeCab ships neither a pkg-config file nor a CMake config.
find_path(MECAB_INCLUDE_DIR mecab.h REQUIRED)
find_library(MECAB_LIBRARY mecab REQUIRED)
if(NOT TARGET Mecab::mecab)
  add_library(Mecab::mecab UNKNOWN IMPORTED)
  set_target_properties(Mecab::mecab PROPERTIES
    IMPORTED_LOCATION "${MECAB_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${MECAB_INCLUDE_DIR}")
endif()
