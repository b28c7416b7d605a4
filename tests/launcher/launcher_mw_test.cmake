# Runs on its own Xvfb display through the shared window-test main, with the
# canvas probe for reading pixels.
target_sources(${target} PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/widgets/wx_test_main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/widgets/canvas_probe.cpp)
target_link_libraries(${target} PRIVATE launcher_hooks)
