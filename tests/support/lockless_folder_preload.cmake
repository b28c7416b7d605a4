# The library that plays a filesystem without locks or without hard links,
# preloaded into the launcher or rym_update by the tests that include this
# file. Built without the sanitizers: it is loaded before their runtime,
# which a sanitized library would need first. Made once, however many tests
# include it.
if(NOT TARGET test_lockless_folder_preload)
  add_library(test_lockless_folder_preload SHARED ${CMAKE_CURRENT_SOURCE_DIR}/support/lockless_folder_preload.cpp)
  set_property(TARGET test_lockless_folder_preload PROPERTY COMPILE_OPTIONS -Wall -Wextra)
  set_property(TARGET test_lockless_folder_preload PROPERTY LINK_OPTIONS "")
  target_link_libraries(test_lockless_folder_preload PRIVATE ${CMAKE_DL_LIBS})
endif()
add_dependencies(${target} test_lockless_folder_preload)
target_compile_definitions(${target} PRIVATE
  QV_LOCKLESS_FOLDER_PRELOAD="$<TARGET_FILE:test_lockless_folder_preload>")
