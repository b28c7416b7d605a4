# The passes run the headless update tool.
add_dependencies(${target} rym_update)
include(${CMAKE_CURRENT_SOURCE_DIR}/support/lockless_folder_preload.cmake)
