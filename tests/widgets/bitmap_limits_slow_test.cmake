# Runs on its own Xvfb display through the shared window-test main. The log
# entry point is linked in directly: a program that uses nothing else of the
# common test library would otherwise miss it.
target_sources(${target} PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/widgets/wx_test_main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/widgets/canvas_probe.cpp)
target_link_libraries(${target} PRIVATE launcher_hooks)
