# The hostile lists are also given to the headless update tool.
add_dependencies(${target} rym_update)
