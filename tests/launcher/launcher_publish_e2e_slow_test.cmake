# Runs the real launcher end to end (see launcher_e2e.cmake) on a folder the
# list maker published.
include(${CMAKE_CURRENT_SOURCE_DIR}/launcher/launcher_e2e.cmake)
