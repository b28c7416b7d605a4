# The boot tests exec the process-start tests' witness program as the client.
add_dependencies(${target} support_process_witness)
target_compile_definitions(${target} PRIVATE
  QV_PROCESS_WITNESS="$<TARGET_FILE:support_process_witness>")
