# What every end-to-end test program of the launcher needs: it runs the real
# launcher, in a private world of its own, against nginx and the stand-in game
# client; the update host's name is the one the launcher was built with.
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/launcher/launcher_e2e.cpp)
target_compile_definitions(${target} PRIVATE QV_UPDATE_HOST="${QUENVALE_UPDATE_HOST}")
find_package(X11 REQUIRED)
if(NOT X11_XTest_FOUND)
  message(FATAL_ERROR "the launcher's end-to-end tests press keys through XTEST: install libxtst-dev")
endif()
target_link_libraries(${target} PRIVATE OpenSSL::Crypto ZLIB::ZLIB X11::X11 X11::Xtst)
add_dependencies(${target} demo_client)
if(TARGET quenvale_launcher)
  add_dependencies(${target} quenvale_launcher)
endif()
