# The exit test runs a witness program that logs while the process exits.
add_executable(support_log_exit_witness ${CMAKE_CURRENT_SOURCE_DIR}/support/log_exit_witness.cpp)
target_link_libraries(support_log_exit_witness PRIVATE launcher_hooks vorl_support)
add_dependencies(${target} support_log_exit_witness)
target_compile_definitions(${target} PRIVATE
  QV_LOG_EXIT_WITNESS="$<TARGET_FILE:support_log_exit_witness>")
