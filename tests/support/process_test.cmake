# The process-start tests exec a small witness program that records what it got.
add_executable(support_process_witness ${CMAKE_CURRENT_SOURCE_DIR}/support/process_witness.cpp)
add_dependencies(${target} support_process_witness)
target_compile_definitions(${target} PRIVATE
  QV_PROCESS_WITNESS="$<TARGET_FILE:support_process_witness>")
