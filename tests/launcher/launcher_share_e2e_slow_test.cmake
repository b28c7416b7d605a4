# Runs the real launcher end to end (see launcher_e2e.cmake).
include(${CMAKE_CURRENT_SOURCE_DIR}/launcher/launcher_e2e.cmake)
