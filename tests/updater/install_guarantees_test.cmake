# The passes run the headless update tool with a recorder of its file calls
# preloaded. The recorder is built without the sanitizers: it is loaded
# before their runtime, which a sanitized library would need first.
add_dependencies(${target} rym_update)
add_library(updater_install_call_recorder SHARED ${CMAKE_CURRENT_SOURCE_DIR}/updater/install_call_recorder.cpp)
set_property(TARGET updater_install_call_recorder PROPERTY COMPILE_OPTIONS -Wall -Wextra)
set_property(TARGET updater_install_call_recorder PROPERTY LINK_OPTIONS "")
target_link_libraries(updater_install_call_recorder PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(${target} updater_install_call_recorder)
target_compile_definitions(${target} PRIVATE
  QV_CALL_RECORDER="$<TARGET_FILE:updater_install_call_recorder>")
