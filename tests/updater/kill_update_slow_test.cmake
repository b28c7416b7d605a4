# The trials run the headless update tool.
add_dependencies(${target} rym_update)
