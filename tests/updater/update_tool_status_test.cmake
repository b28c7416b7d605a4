# The passes run the headless update tool.
add_dependencies(${target} rym_update)
